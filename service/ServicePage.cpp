#include "service/ServicePage.h"

#include <QCryptographicHash>
#include <QString>

#include "conversion/page/PageOptions.h"
#include "service/ServicePageText.h"

namespace tessaly::ServicePage {

namespace {

// Where the page's file holds the controls of the page options.
constexpr char kOptionsPlace[] = "<!-- the page options -->";

// A control for each page option, as the table has it: a switch a box to tick, a choice
// of words a list, any other value a field; each says in its title what it does.
QString OptionControls() {
  QString controls;
  for (const PageOptions::Option& option : PageOptions::Table()) {
    const QString name = option.name.toHtmlEscaped();
    QString control;
    if (option.valueName.isEmpty()) {
      control = QStringLiteral("<input type=\"checkbox\" data-option=\"%1\">").arg(name);
    } else if (option.valueName == option.valueName.toLower()) {
      control = QStringLiteral("<select data-option=\"%1\"><option value=\"\"></option>").arg(name);
      for (const QString& choice : option.valueName.split(u'|'))
        control += QStringLiteral("<option>%1</option>").arg(choice.toHtmlEscaped());
      control += QStringLiteral("</select>");
    } else {
      control =
          QStringLiteral("<input type=\"text\" size=\"8\" data-option=\"%1\" placeholder=\"%2\">")
              .arg(name, option.valueName.toHtmlEscaped());
    }
    controls += QStringLiteral("  <label title=\"%1\">%2 %3</label>\n")
                    .arg(option.help.toHtmlEscaped(), name, control);
  }
  return controls;
}

}  // namespace

QByteArray Html() {
  static const QByteArray page = [] {
    QByteArray text(kServicePageText, sizeof kServicePageText - 1);
    const qsizetype place = text.indexOf(kOptionsPlace);
    return text.replace(place, qsizetype(sizeof kOptionsPlace) - 1,
                        OptionControls().trimmed().toUtf8());
  }();
  return page;
}

QByteArray ContentSecurityPolicy() {
  // The one inline script is allowed by its digest, so an injected one would not run.
  static const QByteArray policy = [] {
    const QByteArray page = Html();
    const qsizetype open = page.indexOf("<script>") + 8;
    const QByteArray script = page.mid(open, page.indexOf("</script>") - open);
    return QByteArrayLiteral("default-src 'none'; script-src 'sha256-") +
           QCryptographicHash::hash(script, QCryptographicHash::Sha256).toBase64() +
           QByteArrayLiteral(
               "'; style-src 'unsafe-inline'; connect-src 'self'; "
               "img-src data: blob:; frame-src 'self' blob:; base-uri 'none'; "
               "form-action 'none'; frame-ancestors 'none'");
  }();
  return policy;
}

}  // namespace tessaly::ServicePage
