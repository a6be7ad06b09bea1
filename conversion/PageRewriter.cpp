/*
 * Changes a page the office wrote without reserializing it. Gumbo parses the page only to find
 * where each attribute sits in the original bytes. Each change becomes an Edit at a byte offset,
 * and the output is the original bytes with those spans replaced. Rewrite runs a PageEditor over a
 * page in memory: it drops script link targets and turns picture references into data: URIs
 * through a PictureSource, and with bodyOnly it keeps only what lies between <body> and </body>.
 * RewriteFile does the same for a page on disk, skips a parse that a byte scan shows is not
 * needed, saves the page in place and deletes the picture files the page now holds.
 */
#include "conversion/PageRewriter.h"

#include <gumbo.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMimeDatabase>
#include <QRegularExpression>
#include <QSaveFile>
#include <QSet>
#include <QUrl>
#include <algorithm>
#include <cctype>
#include <cstring>
#include <vector>

#include "office/OfficeTypes.h"

namespace tessaly {

namespace {

// One change of the page: `length` bytes at `offset` become `replacement`.
struct Edit {
  // Byte position in the original page, taken from Gumbo's original_* pointers.
  qsizetype offset;
  qsizetype length;
  QByteArray replacement;
};

// Owns one Gumbo parse and frees it when it is destroyed, so it cannot be copied. The string
// pieces in the tree point into the parsed QByteArray, so that array must outlive every use of the
// tree.
class GumboTree {
 public:
  explicit GumboTree(const QByteArray& html) {
    GumboOptions options = kGumboDefaultOptions;
    // The office's pages are not always valid HTML; the errors are of no use here and
    // would only cost memory on a large page.
    options.max_errors = 0;
    // Kept because gumbo_destroy_output takes the same options again.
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

// Compares a NUL-terminated text with a lower-case ASCII word, ignoring the text's case. It is
// true only when both end together, so "hrefx" is not "href".
bool EqualsIgnoringCase(const char* text, const char* lower) {
  for (; *text && *lower; ++text, ++lower) {
    if (std::tolower(static_cast<unsigned char>(*text)) != *lower) return false;
  }
  return *text == *lower;
}

// Case-insensitive search for `lower` (lower-case ASCII) in `text` from `from`.
qsizetype FindIgnoringCase(const QByteArray& text, const char* lower, qsizetype from = 0) {
  const qsizetype length = static_cast<qsizetype>(std::strlen(lower));
  // A `from` past the end is clamped, so the search then finds nothing and returns -1.
  const auto begin = text.cbegin() + std::min(from, text.size());
  const auto found = std::search(begin, text.cend(), lower, lower + length, [](char a, char b) {
    return std::tolower(static_cast<unsigned char>(a)) == b;
  });
  return found == text.cend() ? -1 : found - text.cbegin();
}

// Walks the parsed page once and collects an Edit for each attribute to drop or inline, then
// splices the edits into the original bytes. It holds references to the page, the changes and the
// picture source, so it lives only within the Rewrite call that builds it.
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
      // Text, comments and other non-element nodes have no attributes and are not walked into.
      if (node->type != GUMBO_NODE_ELEMENT && node->type != GUMBO_NODE_TEMPLATE) continue;
      const GumboElement& element = node->v.element;
      // A body tag that has no bytes in the page is turned away by the bodyOnly check below.
      if (element.tag == GUMBO_TAG_BODY && !body) body = node;
      Visit(element);
      // Children are pushed last first, so the first child is popped next and the walk keeps
      // document order.
      for (unsigned int i = element.children.length; i > 0; --i) {
        stack.push_back(static_cast<const GumboNode*>(element.children.data[i - 1]));
      }
    }
    if (m_changes.bodyOnly) {
      const GumboElement* element = body ? &body->v.element : nullptr;
      // Both body tags must really be written in the page, since their bytes mark where the kept
      // part begins and ends.
      if (!element || !Inside(element->original_tag) || !Inside(element->original_end_tag) ||
          element->original_tag.length == 0 || element->original_end_tag.length == 0) {
        throw OfficeError(QStringLiteral("The page the office wrote has no body to take."));
      }
      // For <body class=x>text</body>, begin lands just after the start tag's '>' and end at the
      // end tag's '<', so only "text" is kept.
      begin =
          Offset(element->original_tag.data) + static_cast<qsizetype>(element->original_tag.length);
      end = Offset(element->original_end_tag.data);
    }

    // Edits come in walk order, which need not be byte order, so they are sorted and the splice
    // below can walk the page once forwards.
    std::sort(m_edits.begin(), m_edits.end(),
              [](const Edit& a, const Edit& b) { return a.offset < b.offset; });
    RewrittenPage page;
    page.inlined = m_inlined;
    // Nothing to change: the bytes come back as they were.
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
      // An edit outside the kept body, or one starting inside an edit already applied, is skipped.
      if (edit.offset < at || edit.offset + edit.length > end) continue;
      out.append(m_html.constData() + at, edit.offset - at);
      out.append(edit.replacement);
      at = edit.offset + edit.length;
    }
    out.append(m_html.constData() + at, end - at);
    if (m_changes.bodyOnly) out.append('\n');
    // This compares bytes rather than counting edits, because a skipped edit changes nothing.
    page.changed = out != m_html;
    page.html = std::move(out);
    return page;
  }

 private:
  // Pieces the parser made up point outside the page's bytes and have no offset there.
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
      // The test uses the decoded value, so an entity-encoded scheme such as "java&#115;cript:" is
      // caught as well.
      if (m_changes.dropScriptLinks && IsLinkTarget(element, *attribute) &&
          PageRewriter::IsScriptTarget(QString::fromUtf8(attribute->value))) {
        Drop(*attribute);
      } else if (m_changes.inlinePictures && IsPictureReference(element, *attribute)) {
        Inline(*attribute);
      }
    }
  }

  // The attributes whose value a browser follows or opens as a document.
  static bool IsLinkTarget(const GumboElement& element, const GumboAttribute& attribute) {
    const char* name = attribute.name;
    if (EqualsIgnoringCase(name, "href") || EqualsIgnoringCase(name, "xlink:href") ||
        EqualsIgnoringCase(name, "action") || EqualsIgnoringCase(name, "formaction")) {
      return true;
    }
    // On these elements, src and data load a document, so they count as targets.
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
    // The edit spans the name, or the name through the end of the written value with its quotes
    // when the attribute has a value.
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
    // Without a picture source, or when the attribute has no written value, the reference stays as
    // it is.
    if (!m_pictures || attribute.original_value.length == 0 || !Inside(attribute.original_value)) {
      return;
    }
    const QString reference = QString::fromUtf8(attribute.value);
    // A reference that the source cannot resolve stays as it is.
    const std::optional<PagePicture> picture = m_pictures(reference);
    if (!picture) return;
    const QString type = picture->mediaType.isEmpty() ? QStringLiteral("application/octet-stream")
                                                      : picture->mediaType;
    // The new value carries its own double quotes because it replaces the written value with
    // whatever quotes that had, and base64 holds no quote. A 3-byte picture "abc" of type
    // image/png becomes "data:image/png;base64,YWJj".
    QByteArray value = "\"data:" + type.toLatin1() + ";base64," + picture->data.toBase64() + '"';
    m_edits.push_back({Offset(attribute.original_value.data),
                       static_cast<qsizetype>(attribute.original_value.length), std::move(value)});
    // Each reference is listed once, in page order, so RewriteFile removes each file once.
    if (!m_inlined.contains(reference)) m_inlined << reference;
  }

  const QByteArray& m_html;
  const PageChanges& m_changes;
  const PageRewriter::PictureSource& m_pictures;
  std::vector<Edit> m_edits;
  QStringList m_inlined;
};

// Media types of data: URIs a browser shows as they are, without running anything.
bool IsInertMediaType(const QString& type) {
  if (type.isEmpty() || type == QLatin1String("text/plain")) return true;
  if (type.startsWith(QLatin1String("image/"))) return !type.startsWith(QLatin1String("image/svg"));
  return type.startsWith(QLatin1String("audio/")) || type.startsWith(QLatin1String("video/"));
}

// A picture of the page's own folder, named by a relative reference without a query.
std::optional<PagePicture> PictureBeside(const QString& folder, const QString& reference) {
  const QUrl url(reference, QUrl::StrictMode);
  if (!url.isValid() || !url.isRelative() || url.hasQuery() || url.hasFragment()) return {};
  const QString name = url.path(QUrl::FullyDecoded);
  if (name.isEmpty() || name.contains(u'/')) return {};
  const QFileInfo file(folder + u'/' + name);
  // A symbolic link is not read, even when its name matches.
  if (!file.isFile() || file.isSymLink()) return {};
  QFile in(file.absoluteFilePath());
  if (!in.open(QIODevice::ReadOnly)) return {};
  PagePicture picture;
  picture.data = in.readAll();
  // One database serves every call.
  static const QMimeDatabase types;
  picture.mediaType = types.mimeTypeForFileNameAndData(name, picture.data).name();
  return picture;
}

}  // namespace

RewrittenPage PageRewriter::Rewrite(const QByteArray& html, const PageChanges& changes,
                                    const PictureSource& pictures) {
  // With no change asked for, the page is not parsed at all.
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
  // No colon, or a colon first, means no scheme, so "#x" and ":x" are not scripts.
  if (colon <= 0) return false;
  const QString scheme = text.left(colon).toLower();
  if (scheme == QLatin1String("javascript") || scheme == QLatin1String("vbscript")) return true;
  if (scheme != QLatin1String("data")) return false;
  QString type = text.mid(colon + 1);
  // The media type ends at the first ';' or ','. "data:text/html;base64,..." gives text/html, a
  // script target. "data:image/png;base64,..." gives image/png, which is inert. "data:,hi" gives
  // an empty type, which is also inert.
  const qsizetype stop = type.indexOf(QRegularExpression(QStringLiteral("[;,]")));
  if (stop >= 0) type.truncate(stop);
  return !IsInertMediaType(type.trimmed().toLower());
}

// A byte scan that decides whether parsing for script links is worth it. It answers false only
// when none of the listed element or attribute words appear and every "href" is followed by '='
// and an optionally quoted '#'.
bool PageRewriter::MayHoldScriptLinks(const QByteArray& html) {
  for (const char* tag : {"<iframe", "<frame", "<embed", "<object", "<form", "formaction"}) {
    if (FindIgnoringCase(html, tag) >= 0) return true;
  }
  // Links within the page (the office's list of sheets: HREF="#table0") are no script.
  for (qsizetype at = FindIgnoringCase(html, "href"); at >= 0;
       at = FindIgnoringCase(html, "href", at + 4)) {
    // HREF="#table0" passes. href="javascript:x", or a bare "href" in text, ends the scan with
    // true.
    qsizetype i = at + 4;
    while (i < html.size() && IsHtmlSpace(html[i])) ++i;
    if (i >= html.size() || html[i] != '=') return true;
    ++i;
    while (i < html.size() && IsHtmlSpace(html[i])) ++i;
    if (i < html.size() && (html[i] == '"' || html[i] == '\'')) ++i;
    if (i >= html.size() || html[i] != '#') return true;
  }
  return false;
}

bool PageRewriter::MayHoldSpans(const QByteArray& html) {
  // False means neither word appears anywhere in the bytes.
  return FindIgnoringCase(html, "colspan") >= 0 || FindIgnoringCase(html, "rowspan") >= 0;
}

// The page is saved before any picture is removed, so a failed save throws before a picture file
// it still refers to is deleted.
void PageRewriter::RewriteFile(const QString& pagePath, const PageChanges& changes) {
  if (!changes.Any()) return;
  QFile in(pagePath);
  if (!in.open(QIODevice::ReadOnly)) {
    throw OfficeError(QStringLiteral("Cannot read %1: %2").arg(pagePath, in.errorString()));
  }
  const QByteArray html = in.readAll();
  in.close();
  PageChanges needed = changes;
  // The parse is skipped when the byte scan finds no possible script link and nothing else is
  // asked for.
  if (needed.dropScriptLinks && !MayHoldScriptLinks(html)) needed.dropScriptLinks = false;
  if (!needed.Any()) return;

  const QString folder = QFileInfo(pagePath).absolutePath();
  const RewrittenPage page = Rewrite(html, needed, [&folder](const QString& reference) {
    return PictureBeside(folder, reference);
  });
  if (page.changed) {
    // QSaveFile replaces the page only on commit, so a failed write leaves the old page whole.
    QSaveFile out(pagePath);
    if (!out.open(QIODevice::WriteOnly) || out.write(page.html) != page.html.size() ||
        !out.commit()) {
      throw OfficeError(QStringLiteral("Cannot write %1: %2").arg(pagePath, out.errorString()));
    }
  }
  QSet<QString> names;
  for (const QString& reference : page.inlined)
    names.insert(QUrl(reference).path(QUrl::FullyDecoded));
  for (const QString& name : std::as_const(names)) {
    const QString picture = folder + u'/' + name;
    // A picture that is already gone is not an error.
    if (QFileInfo::exists(picture) && !QFile::remove(picture)) {
      throw OfficeError(
          QStringLiteral("Cannot remove the picture %1 that the page now holds.").arg(picture));
    }
  }
}

}  // namespace tessaly
