#include "conversion/page/ExportRecipe.h"

#include <QFileInfo>
#include <algorithm>

#include "conversion/output/OutputNaming.h"
#include "office/TextEncodingNumber.h"

namespace tessaly {

namespace {

// The office's text import takes its settings as one line of tokens: the separators' and
// the quote's character codes, the encoding's number, the first line. Empty when the
// source is read as the office reads it by itself: no --csv- option, or no text source.
QString CsvFilterOptions(const QString& source, const PageOptions& options) {
  if (options.csvSeparator.isEmpty() && options.csvEncoding.isEmpty() &&
      options.csvQuote.isEmpty() && options.csvFirstRow == 0)
    return {};
  const QString suffix = QFileInfo(source).suffix().toLower();
  if (suffix != QLatin1String("csv") && suffix != QLatin1String("tsv") &&
      suffix != QLatin1String("txt"))
    return {};
  const char16_t separator = !options.csvSeparator.isEmpty()  ? options.csvSeparator[0].unicode()
                             : suffix == QLatin1String("tsv") ? u'\t'
                                                              : u',';
  const char16_t quote = options.csvQuote.isEmpty() ? u'"' : options.csvQuote[0].unicode();
  const int encoding = options.csvEncoding.isEmpty() ? TextEncodingNumber(QStringLiteral("UTF-8"))
                                                     : TextEncodingNumber(options.csvEncoding);
  return QStringLiteral("%1,%2,%3,%4")
      .arg(static_cast<int>(separator))
      .arg(static_cast<int>(quote))
      .arg(encoding)
      .arg(std::max(1, options.csvFirstRow));
}

}  // namespace

ExportedPages ExportRecipe::Convert(OfficeExport& office, const QString& source,
                                    const QString& output) const {
  // Read-only: a lock file left beside the source by another office would otherwise make
  // the load fail. Loaded without a frame: nothing is shown, and a frame costs as much
  // again as the load. A password opens a protected document and is ignored by others.
  std::vector<PropertyValue> properties = {{QStringLiteral("ReadOnly"), true}};
  if (!m_options.password.isEmpty())
    properties.push_back({QStringLiteral("Password"), m_options.password});
  const QString csv = CsvFilterOptions(source, m_options);
  if (!csv.isEmpty()) {
    properties.push_back(
        {QStringLiteral("FilterName"), QStringLiteral("Text - txt - csv (StarCalc)")});
    properties.push_back({QStringLiteral("FilterOptions"), csv});
  }
  const auto load = [&] { return office.LoadFrameless(FileUrlFromPath(source), properties); };
  try {
    if (m_plan) return ExportPages(office, load, source, output, m_options, *m_plan);
    OutputPlan alone;
    return ExportPages(office, load, source, output, m_options, alone);
  } catch (const PasswordRefused& refused) {
    if (refused.PasswordGiven()) {
      throw OfficeError(QStringLiteral("The password given does not open %1.").arg(source));
    }
    throw OfficeError(m_options.passwordSource.isEmpty()
                          ? QStringLiteral("%1 is protected by a password.").arg(source)
                          : QStringLiteral("%1 is protected by a password; give it with %2.")
                                .arg(source, m_options.passwordSource));
  }
}

}  // namespace tessaly
