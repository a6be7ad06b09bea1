#include "conversion/page/PageRewriter.h"

#include <gumbo.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMimeDatabase>
#include <QRegularExpression>
#include <QSet>
#include <QUrl>
#include <algorithm>
#include <cctype>
#include <cstring>
#include <vector>

#include "office/OfficeTypes.h"
#include "platform/FileSystem.h"

namespace tessaly {

namespace {

// One change of the page: `length` bytes at `offset` become `replacement`.
struct Edit {
  qsizetype offset;
  qsizetype length;
  QByteArray replacement;
};

class GumboTree {
 public:
  explicit GumboTree(const QByteArray& html) {
    GumboOptions options = kGumboDefaultOptions;
    // The office's pages are not always valid HTML; the errors are of no use here and
    // would only cost memory on a large page.
    options.max_errors = 0;
    m_options = options;
    m_output =
        gumbo_parse_with_options(&m_options, html.constData(), static_cast<size_t>(html.size()));
  }
  ~GumboTree() {
    if (m_output) gumbo_destroy_output(&m_options, m_output);
  }
  GumboTree(const GumboTree&) = delete;
  GumboTree& operator=(const GumboTree&) = delete;

  const GumboOutput* Output() const { return m_output; }

 private:
  GumboOptions m_options;
  GumboOutput* m_output = nullptr;
};

bool IsHtmlSpace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f'; }

bool EqualsIgnoringCase(const char* text, const char* lower) {
  for (; *text && *lower; ++text, ++lower) {
    if (std::tolower(static_cast<unsigned char>(*text)) != *lower) return false;
  }
  return *text == *lower;
}

// ASCII capitals to small letters, eight bytes at a time: a byte at a time costs about
// 1 ms per MB of page, a third of the whole look.
void LowerInPlace(char* text, qsizetype size) {
  constexpr quint64 kOnes = 0x0101010101010101ULL;
  qsizetype i = 0;
  for (; i + 8 <= size; i += 8) {
    quint64 word;
    std::memcpy(&word, text + i, 8);
    const quint64 heptets = word & (0x7F * kOnes);
    const quint64 aboveZ = heptets + (0x7F - 'Z') * kOnes;
    const quint64 fromA = heptets + (0x80 - 'A') * kOnes;
    const quint64 capitals = ~word & (fromA ^ aboveZ) & (0x80 * kOnes);
    word |= capitals >> 2;
    std::memcpy(text + i, &word, 8);
  }
  for (; i < size; ++i) {
    if (text[i] >= 'A' && text[i] <= 'Z') text[i] = static_cast<char>(text[i] + ('a' - 'A'));
  }
}

// The bytes with ASCII letters in lower case, to be looked through quickly: a search that
// ignores case byte by byte costs a tenth of a second per MB of page.
QByteArray AsciiLower(const QByteArray& text) {
  QByteArray lower = text;
  LowerInPlace(lower.data(), lower.size());
  return lower;
}

// Where `needle` lies in `text` from `from`, or -1; glibc's search is many times faster
// than a byte-by-byte one.
qsizetype Find(const QByteArray& text, const char* needle, qsizetype from = 0) {
  if (from >= text.size()) return -1;
  const void* found = ::memmem(text.constData() + from, static_cast<size_t>(text.size() - from),
                               needle, std::strlen(needle));
  return found ? static_cast<const char*>(found) - text.constData() : -1;
}

bool HoldsSpans(const QByteArray& lower) {
  return Find(lower, "colspan") >= 0 || Find(lower, "rowspan") >= 0;
}

// MayHoldScriptLinks for the links whose "href" starts before `until`, on the bytes in
// lower case.
bool MayHoldScriptLinksBefore(const QByteArray& lower, qsizetype until) {
  // Frames, embedded objects and forms run what their attributes name ("frame" stands for
  // iframe and frame, "form" for form and formaction).
  for (const char* tag : {"frame", "<embed", "<object", "form"}) {
    if (Find(lower, tag) >= 0) return true;
  }
  // A link whose value starts, byte for byte, with a place in the page (the office's list
  // of sheets: HREF="#table0") or with one of these schemes is no script: a browser takes
  // the scheme from those very bytes. Any other value, or "href" anywhere else, has the
  // page parsed.
  static const char* const kSafeStarts[] = {"#",       "http://", "https://",
                                            "mailto:", "ftp://",  "file://"};
  for (qsizetype at = Find(lower, "href"); at >= 0 && at < until;
       at = Find(lower, "href", at + 4)) {
    qsizetype i = at + 4;
    while (i < lower.size() && IsHtmlSpace(lower[i])) ++i;
    if (i >= lower.size() || lower[i] != '=') return true;
    ++i;
    while (i < lower.size() && IsHtmlSpace(lower[i])) ++i;
    if (i < lower.size() && (lower[i] == '"' || lower[i] == '\'')) ++i;
    const QByteArrayView value = QByteArrayView(lower).sliced(std::min(i, lower.size()));
    const bool safe = std::any_of(std::begin(kSafeStarts), std::end(kSafeStarts),
                                  [&](const char* start) { return value.startsWith(start); });
    if (!safe) return true;
  }
  return false;
}

class PageEditor {
 public:
  PageEditor(const QByteArray& html, const PageChanges& changes,
             const PageRewriter::PictureSource& pictures)
      : m_html(html), m_changes(changes), m_pictures(pictures) {}

  RewrittenPage Run() {
    GumboTree tree(m_html);
    if (!tree.Output() || !tree.Output()->root) {
      throw OfficeError(QStringLiteral("The page the office wrote cannot be read as HTML."));
    }
    qsizetype begin = 0;
    qsizetype end = m_html.size();
    const GumboNode* body = nullptr;
    // Depth first, without recursion: a page may nest deeply.
    std::vector<const GumboNode*> stack{tree.Output()->root};
    while (!stack.empty()) {
      const GumboNode* node = stack.back();
      stack.pop_back();
      if (node->type != GUMBO_NODE_ELEMENT && node->type != GUMBO_NODE_TEMPLATE) continue;
      const GumboElement& element = node->v.element;
      if (element.tag == GUMBO_TAG_BODY && !body) body = node;
      Visit(element);
      if (!m_changes.tables.empty() || m_changes.accessible) FollowTables(element);
      for (unsigned int i = element.children.length; i > 0; --i) {
        stack.push_back(static_cast<const GumboNode*>(element.children.data[i - 1]));
      }
    }
    if (m_changes.bodyOnly) {
      const GumboElement* element = body ? &body->v.element : nullptr;
      if (!element || !Inside(element->original_tag) || !Inside(element->original_end_tag) ||
          element->original_tag.length == 0 || element->original_end_tag.length == 0) {
        throw OfficeError(QStringLiteral("The page the office wrote has no body to take."));
      }
      begin =
          Offset(element->original_tag.data) + static_cast<qsizetype>(element->original_tag.length);
      end = Offset(element->original_end_tag.data);
    }

    // An insertion goes before a change that starts at the same place.
    std::stable_sort(m_edits.begin(), m_edits.end(), [](const Edit& a, const Edit& b) {
      return a.offset < b.offset || (a.offset == b.offset && a.length < b.length);
    });
    RewrittenPage page;
    page.inlined = m_inlined;
    if (m_edits.empty() && begin == 0 && end == m_html.size()) {
      page.html = m_html;
      return page;
    }
    QByteArray out;
    out.reserve(end - begin);
    qsizetype at = begin;
    // The filter, told to leave out the header and footer, writes the body's content
    // without the line end that follows <body>, and ends it with one.
    if (m_changes.bodyOnly && at < end && m_html[at] == '\n') ++at;
    for (const Edit& edit : m_edits) {
      if (edit.offset < at || edit.offset + edit.length > end) continue;
      out.append(m_html.constData() + at, edit.offset - at);
      out.append(edit.replacement);
      at = edit.offset + edit.length;
    }
    out.append(m_html.constData() + at, end - at);
    if (m_changes.bodyOnly) out.append('\n');
    page.changed = out != m_html;
    page.html = std::move(out);
    return page;
  }

 private:
  bool Inside(const GumboStringPiece& piece) const {
    return piece.data >= m_html.constData() &&
           piece.data + piece.length <= m_html.constData() + m_html.size();
  }

  qsizetype Offset(const char* at) const { return at - m_html.constData(); }

  void Visit(const GumboElement& element) {
    for (unsigned int i = 0; i < element.attributes.length; ++i) {
      const auto* attribute = static_cast<const GumboAttribute*>(element.attributes.data[i]);
      // Attributes the parser made up have no place in the page to change.
      if (!Inside(attribute->original_name) || attribute->original_name.length == 0) continue;
      if (m_changes.dropScriptLinks && IsLinkTarget(element, *attribute) &&
          PageRewriter::IsScriptTarget(QString::fromUtf8(attribute->value))) {
        Drop(*attribute);
      } else if (m_changes.inlinePictures && IsPictureReference(element, *attribute)) {
        Inline(*attribute);
      }
    }
  }

  // The export writes a sheet's table after an anchor named "tableN", N the sheet's place
  // among all sheets, when the page shows more than one sheet; a lone table has none.
  void FollowTables(const GumboElement& element) {
    if (element.tag == GUMBO_TAG_HTML) {
      if (m_changes.accessible) AddLanguage(element);
      return;
    }
    if (element.tag == GUMBO_TAG_A) {
      const GumboAttribute* name = gumbo_get_attribute(&element.attributes, "name");
      bool number = false;
      const int index = name && QByteArrayView(name->value).startsWith("table")
                            ? QByteArray(name->value + 5).toInt(&number)
                            : -1;
      if (number) m_anchoredSheet = index;
      return;
    }
    if (element.tag != GUMBO_TAG_TABLE) return;
    const SheetTable* sheet = nullptr;
    if (m_anchoredSheet >= 0) {
      for (const SheetTable& candidate : m_changes.tables) {
        if (candidate.index == m_anchoredSheet) sheet = &candidate;
      }
    } else if (m_tables < m_changes.tables.size()) {
      sheet = &m_changes.tables[m_tables];
    }
    m_anchoredSheet = -1;
    ++m_tables;
    if (sheet) ChangeCells(element, *sheet);
  }

  // Places the table's cells on the grid as a browser does, a span taking the places it
  // covers: each cell at a formula's place gets the formula; the header rows become a
  // thead of header cells.
  void ChangeCells(const GumboElement& table, const SheetTable& sheet) {
    std::vector<const GumboElement*> rows;
    for (unsigned int i = 0; i < table.children.length; ++i) {
      const auto* child = static_cast<const GumboNode*>(table.children.data[i]);
      if (child->type != GUMBO_NODE_ELEMENT) continue;
      const GumboElement& part = child->v.element;
      if (part.tag == GUMBO_TAG_TR) rows.push_back(&part);
      if (part.tag != GUMBO_TAG_TBODY && part.tag != GUMBO_TAG_THEAD && part.tag != GUMBO_TAG_TFOOT)
        continue;
      for (unsigned int j = 0; j < part.children.length; ++j) {
        const auto* row = static_cast<const GumboNode*>(part.children.data[j]);
        if (row->type == GUMBO_NODE_ELEMENT && row->v.element.tag == GUMBO_TAG_TR)
          rows.push_back(&row->v.element);
      }
    }
    const size_t headerRows = m_changes.accessible ? HeaderRows(rows, sheet) : 0;
    if (m_changes.accessible) AddCaption(table, sheet.name);
    if (headerRows > 0) {
      m_edits.push_back({Offset(rows.front()->original_tag.data), 0, "<thead>"});
      const GumboStringPiece& end = rows[headerRows - 1]->original_end_tag;
      m_edits.push_back({Offset(end.data) + static_cast<qsizetype>(end.length), 0, "</thead>"});
    }
    // How many rows below each column is still covered by a cell above.
    std::vector<int> coveredFor;
    for (size_t r = 0; r < rows.size(); ++r) {
      size_t column = 0;
      for (unsigned int i = 0; i < rows[r]->children.length; ++i) {
        const auto* node = static_cast<const GumboNode*>(rows[r]->children.data[i]);
        if (node->type != GUMBO_NODE_ELEMENT) continue;
        const GumboElement& cell = node->v.element;
        if (cell.tag != GUMBO_TAG_TD && cell.tag != GUMBO_TAG_TH) continue;
        while (column < coveredFor.size() && coveredFor[column] > 0) ++column;
        const int columns = std::max(1, SpanOf(cell, "colspan"));
        const int rowsSpanned = std::max(1, SpanOf(cell, "rowspan"));
        if (coveredFor.size() < column + columns) coveredFor.resize(column + columns, 0);
        for (size_t c = column; c < column + columns; ++c) coveredFor[c] = rowsSpanned;
        if (m_changes.formulas && r < sheet.rows.size() && column < sheet.columns.size()) {
          const auto formula = sheet.formulas.find({sheet.rows[r], sheet.columns[column]});
          if (formula != sheet.formulas.end()) AddFormula(cell, formula->second);
        }
        if (r < headerRows) MakeHeaderCell(cell);
        column += columns;
      }
      for (int& left : coveredFor) left = std::max(0, left - 1);
    }
  }

  // The sheet's print title rows at the top of its table, else the rows asked for; none
  // when a row's tags are not all in the page as written.
  size_t HeaderRows(const std::vector<const GumboElement*>& rows, const SheetTable& sheet) const {
    size_t count = 0;
    if (sheet.titleFirst >= 0) {
      while (count < rows.size() && count < sheet.rows.size() &&
             sheet.rows[count] >= sheet.titleFirst && sheet.rows[count] <= sheet.titleLast)
        ++count;
    } else {
      count = std::min(rows.size(), static_cast<size_t>(std::max(0, m_changes.headerRows)));
    }
    for (size_t r = 0; r < count; ++r) {
      if (!Inside(rows[r]->original_tag) || rows[r]->original_tag.length == 0 ||
          !Inside(rows[r]->original_end_tag) || rows[r]->original_end_tag.length == 0)
        return 0;
    }
    return count;
  }

  // <td ...>...</td> becomes <th scope="col" ...>...</th>, looking as the cell did: a
  // browser draws header cells bold and centred.
  void MakeHeaderCell(const GumboElement& cell) {
    if (cell.tag != GUMBO_TAG_TD || !Inside(cell.original_tag) || cell.original_tag.length < 3)
      return;
    const qsizetype at = Offset(cell.original_tag.data);
    m_edits.push_back({at + 1, 2, "th"});
    QByteArray look = "font-weight:inherit;";
    if (!gumbo_get_attribute(&cell.attributes, "align")) look += "text-align:inherit;";
    const GumboAttribute* style = gumbo_get_attribute(&cell.attributes, "style");
    if (style && Inside(style->original_value) && style->original_value.length >= 2 &&
        (style->original_value.data[0] == '"' || style->original_value.data[0] == '\'')) {
      m_edits.push_back({at + 3, 0, " scope=\"col\""});
      m_edits.push_back({Offset(style->original_value.data) + 1, 0, look});
    } else {
      look.chop(1);
      m_edits.push_back({at + 3, 0, " scope=\"col\" style=\"" + look + '"'});
    }
    if (Inside(cell.original_end_tag) && cell.original_end_tag.length >= 4)
      m_edits.push_back({Offset(cell.original_end_tag.data) + 2, 2, "th"});
  }

  // The sheet's name as the table's caption, for screen readers only: the page looks as
  // before.
  void AddCaption(const GumboElement& table, const QString& name) {
    if (!Inside(table.original_tag) || table.original_tag.length == 0) return;
    m_edits.push_back(
        {Offset(table.original_tag.data) + static_cast<qsizetype>(table.original_tag.length), 0,
         "<caption style=\"position:absolute;width:1px;height:1px;overflow:hidden;"
         "clip:rect(0 0 0 0);white-space:nowrap\">" +
             Escaped(name) + "</caption>"});
  }

  void AddLanguage(const GumboElement& html) {
    if (m_changes.language.isEmpty() || gumbo_get_attribute(&html.attributes, "lang") ||
        !Inside(html.original_tag) || html.original_tag.length < 5)
      return;
    m_edits.push_back(
        {Offset(html.original_tag.data) + 5, 0, " lang=\"" + Escaped(m_changes.language) + '"'});
  }

  static int SpanOf(const GumboElement& cell, const char* name) {
    const GumboAttribute* span = gumbo_get_attribute(&cell.attributes, name);
    return span ? std::min(QByteArray(span->value).trimmed().toInt(), 65536) : 1;
  }

  // ' data-formula="..."' right after the cell's tag name.
  void AddFormula(const GumboElement& cell, const QString& formula) {
    if (!Inside(cell.original_tag) || cell.original_tag.length < 3) return;
    m_edits.push_back(
        {Offset(cell.original_tag.data) + 3, 0, " data-formula=\"" + Escaped(formula) + '"'});
  }

  // Text for an attribute's value or an element, with references beyond ASCII: right in
  // whatever encoding the page declares.
  static QByteArray Escaped(const QString& text) {
    QByteArray escaped;
    for (const char32_t c : text.toUcs4()) {
      if (c == '&') {
        escaped += "&amp;";
      } else if (c == '<') {
        escaped += "&lt;";
      } else if (c == '>') {
        escaped += "&gt;";
      } else if (c == '"') {
        escaped += "&quot;";
      } else if (c < 0x20 || c > 0x7e) {
        escaped += "&#" + QByteArray::number(static_cast<quint32>(c)) + ';';
      } else {
        escaped += static_cast<char>(c);
      }
    }
    return escaped;
  }

  // The attributes whose value a browser follows or opens as a document.
  static bool IsLinkTarget(const GumboElement& element, const GumboAttribute& attribute) {
    const char* name = attribute.name;
    if (EqualsIgnoringCase(name, "href") || EqualsIgnoringCase(name, "xlink:href") ||
        EqualsIgnoringCase(name, "action") || EqualsIgnoringCase(name, "formaction")) {
      return true;
    }
    switch (element.tag) {
      case GUMBO_TAG_IFRAME:
      case GUMBO_TAG_FRAME:
      case GUMBO_TAG_EMBED:
        return EqualsIgnoringCase(name, "src");
      case GUMBO_TAG_OBJECT:
        return EqualsIgnoringCase(name, "data");
      default:
        return false;
    }
  }

  static bool IsPictureReference(const GumboElement& element, const GumboAttribute& attribute) {
    if (element.tag == GUMBO_TAG_IMG && EqualsIgnoringCase(attribute.name, "src")) return true;
    // A page or cell background picture.
    return EqualsIgnoringCase(attribute.name, "background");
  }

  // The attribute goes with the spaces before it: <a href="javascript:x">t</a> becomes
  // <a>t</a>, which is no link.
  void Drop(const GumboAttribute& attribute) {
    qsizetype from = Offset(attribute.original_name.data);
    qsizetype to = from + static_cast<qsizetype>(attribute.original_name.length);
    if (attribute.original_value.length > 0 && Inside(attribute.original_value)) {
      to = Offset(attribute.original_value.data) +
           static_cast<qsizetype>(attribute.original_value.length);
    }
    while (from > 0 && IsHtmlSpace(m_html[from - 1])) --from;
    m_edits.push_back({from, to - from, {}});
  }

  void Inline(const GumboAttribute& attribute) {
    if (!m_pictures || attribute.original_value.length == 0 || !Inside(attribute.original_value)) {
      return;
    }
    const QString reference = QString::fromUtf8(attribute.value);
    const std::optional<PagePicture> picture = m_pictures(reference);
    if (!picture) return;
    const QString type = picture->mediaType.isEmpty() ? QStringLiteral("application/octet-stream")
                                                      : picture->mediaType;
    QByteArray value = "\"data:" + type.toLatin1() + ";base64," + picture->data.toBase64() + '"';
    m_edits.push_back({Offset(attribute.original_value.data),
                       static_cast<qsizetype>(attribute.original_value.length), std::move(value)});
    if (!m_inlined.contains(reference)) m_inlined << reference;
  }

  const QByteArray& m_html;
  const PageChanges& m_changes;
  const PageRewriter::PictureSource& m_pictures;
  std::vector<Edit> m_edits;
  QStringList m_inlined;
  int m_anchoredSheet = -1;
  size_t m_tables = 0;
};

// Media types of data: URIs a browser shows as they are, without running anything.
bool IsInertMediaType(const QString& type) {
  if (type.isEmpty() || type == QLatin1String("text/plain")) return true;
  if (type.startsWith(QLatin1String("image/"))) return !type.startsWith(QLatin1String("image/svg"));
  return type.startsWith(QLatin1String("audio/")) || type.startsWith(QLatin1String("video/"));
}

// The file a relative reference without a query names, as read from `base`; empty unless
// it lies right in `folder`, the folder the export wrote the page and its pictures into.
QString PictureFileOf(const QString& base, const QString& folder, const QString& reference) {
  const QUrl url(reference, QUrl::StrictMode);
  if (!url.isValid() || !url.isRelative() || url.hasQuery() || url.hasFragment()) return {};
  const QString name = url.path(QUrl::FullyDecoded);
  if (name.isEmpty() || name.startsWith(u'/')) return {};
  const QString path = QDir::cleanPath(base + u'/' + name);
  if (QFileInfo(path).absolutePath() != folder) return {};
  // A plain file, not a link (attributes: 16 folder, 32 file, 1024 link).
  const std::optional<quint32> attributes = FileSystem::FileAttributes(path);
  if (!attributes || (*attributes & 32u) == 0 || (*attributes & (16u | 1024u)) != 0) return {};
  return path;
}

std::optional<PagePicture> PictureIn(const QString& path) {
  if (path.isEmpty()) return {};
  QFile in;
  if (!FileSystem::OpenFile(in, path, QIODevice::ReadOnly)) return {};
  PagePicture picture;
  picture.data = in.readAll();
  static const QMimeDatabase types;
  picture.mediaType = types.mimeTypeForFileNameAndData(path, picture.data).name();
  return picture;
}

}  // namespace

RewrittenPage PageRewriter::Rewrite(const QByteArray& html, const PageChanges& changes,
                                    const PictureSource& pictures) {
  if (!changes.Any()) return {html, {}, false};
  return PageEditor(html, changes, pictures).Run();
}

bool PageRewriter::IsScriptTarget(const QString& url) {
  // As a browser reads a URL: surrounding controls and spaces dropped, tabs and line
  // breaks anywhere ignored, the scheme in any case.
  QString text;
  text.reserve(url.size());
  for (QChar c : url) {
    if (c != u'\t' && c != u'\n' && c != u'\r') text.append(c);
  }
  qsizetype first = 0;
  qsizetype last = text.size();
  while (first < last && text[first].unicode() <= 0x20) ++first;
  while (last > first && text[last - 1].unicode() <= 0x20) --last;
  text = text.mid(first, last - first);
  const qsizetype colon = text.indexOf(u':');
  if (colon <= 0) return false;
  const QString scheme = text.left(colon).toLower();
  if (scheme == QLatin1String("javascript") || scheme == QLatin1String("vbscript")) return true;
  if (scheme != QLatin1String("data")) return false;
  QString type = text.mid(colon + 1);
  const qsizetype stop = type.indexOf(QRegularExpression(QStringLiteral("[;,]")));
  if (stop >= 0) type.truncate(stop);
  return !IsInertMediaType(type.trimmed().toLower());
}

bool PageRewriter::MayHoldScriptLinks(const QByteArray& html) {
  return MayHoldScriptLinksBefore(AsciiLower(html), html.size());
}

bool PageRewriter::MayHoldSpans(const QByteArray& html) { return HoldsSpans(AsciiLower(html)); }

PageRewriter::Look PageRewriter::LookAt(const QString& pagePath) {
  QFile in;
  QString error;
  if (!FileSystem::OpenFile(in, pagePath, QIODevice::ReadOnly, &error)) {
    throw OfficeError(QStringLiteral("Cannot read %1: %2").arg(pagePath, error));
  }
  // Each window is a piece with the end of the window before it: a word cut between two
  // pieces is whole in one. A link is judged in the window where its "href" starts before
  // the part kept for the next one, so its value has that many bytes to be seen whole.
  constexpr qsizetype kPiece = 1 << 20;
  constexpr qsizetype kKept = 256;
  Look look;
  QByteArray window(kKept + kPiece, Qt::Uninitialized);
  qsizetype kept = 0;
  while (!(look.scriptLinks && look.spans)) {
    const qint64 read = in.read(window.data() + kept, kPiece);
    if (read <= 0) break;
    LowerInPlace(window.data() + kept, read);
    const qsizetype size = kept + read;
    const QByteArray lower = QByteArray::fromRawData(window.constData(), size);
    const qsizetype until = in.atEnd() ? size : std::max<qsizetype>(0, size - kKept);
    look.scriptLinks = look.scriptLinks || MayHoldScriptLinksBefore(lower, until);
    look.spans = look.spans || HoldsSpans(lower);
    kept = size - until;
    std::memmove(window.data(), window.constData() + until, static_cast<size_t>(kept));
  }
  if (in.error() != QFileDevice::NoError) {
    throw OfficeError(QStringLiteral("Cannot read %1: %2").arg(pagePath, in.errorString()));
  }
  return look;
}

void PageRewriter::RewriteFile(const QString& pagePath, const PageChanges& changes,
                               const QString& place) {
  if (!changes.Any()) return;
  QFile in;
  QString error;
  if (!FileSystem::OpenFile(in, pagePath, QIODevice::ReadOnly, &error)) {
    throw OfficeError(QStringLiteral("Cannot read %1: %2").arg(pagePath, error));
  }
  const QByteArray html = in.readAll();
  in.close();
  PageChanges needed = changes;
  if (needed.dropScriptLinks && !MayHoldScriptLinks(html)) needed.dropScriptLinks = false;
  if (!needed.Any()) return;

  const QString folder = QDir::cleanPath(QFileInfo(pagePath).absolutePath());
  const QString base =
      place.isEmpty() ? folder : QDir::cleanPath(QFileInfo(place).absoluteFilePath());
  // The office links a linked object it has no picture of to the page itself, which is
  // no picture to take in (and would be removed as one).
  const QString self = QDir::cleanPath(QFileInfo(pagePath).absoluteFilePath());
  const auto pictureFileOf = [&](const QString& reference) {
    const QString file = PictureFileOf(base, folder, reference);
    return file == self ? QString() : file;
  };
  const RewrittenPage page = Rewrite(
      html, needed, [&](const QString& reference) { return PictureIn(pictureFileOf(reference)); });
  if (page.changed) {
    // The page is still in the run's private folder: it is written over in place.
    QFile out;
    if (!FileSystem::OpenFile(out, pagePath, QIODevice::WriteOnly, &error) ||
        out.write(page.html) != page.html.size() || !out.flush()) {
      throw OfficeError(QStringLiteral("Cannot write %1: %2")
                            .arg(pagePath, error.isEmpty() ? out.errorString() : error));
    }
  }
  QSet<QString> files;
  for (const QString& reference : page.inlined) files.insert(pictureFileOf(reference));
  files.remove(QString());
  for (const QString& picture : std::as_const(files)) {
    if (FileSystem::PathExists(picture) && !FileSystem::RemoveFile(picture)) {
      throw OfficeError(
          QStringLiteral("Cannot remove the picture %1 that the page now holds.").arg(picture));
    }
  }
}

}  // namespace tessaly
