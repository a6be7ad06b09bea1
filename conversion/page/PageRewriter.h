#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <algorithm>
#include <functional>
#include <optional>
#include <vector>

#include "office/OfficeTypes.h"

namespace tessaly {

/// What is changed in a page the office wrote. With none of them the page stays as it is.
struct PageChanges {
  /// The pictures the export wrote beside the page go into it as data: URIs.
  bool inlinePictures = false;
  /// Links whose target is a script (javascript:, vbscript:, a data: URI of a page or
  /// another document a browser runs) lose that target; their text stays.
  bool dropScriptLinks = false;
  /// Only what the page's body holds, as the office's filter writes it when told to leave
  /// out the header and footer.
  bool bodyOnly = false;
  /// The page's sheets as the export lays them out in tables, for the changes of cells.
  std::vector<SheetTable> tables;
  /// Each cell that shows a formula's result gets the formula's text in a data-formula
  /// attribute.
  bool formulas = false;
  /// Tables a screen reader can read: each gets its sheet's name as a caption (seen only
  /// by such readers), its header rows (the sheet's print title rows, else the first
  /// `headerRows`) become a thead of <th scope="col"> that look as the cells did, and
  /// <html> gets `language`.
  bool accessible = false;
  int headerRows = 0;
  QString language;

  bool Any() const {
    return inlinePictures || dropScriptLinks || bodyOnly || accessible ||
           (formulas && std::any_of(tables.begin(), tables.end(),
                                    [](const SheetTable& t) { return !t.formulas.empty(); }));
  }
};

/// A picture to put into a page: its bytes and media type.
struct PagePicture {
  QByteArray data;
  QString mediaType;
};

/// A page after its changes.
struct RewrittenPage {
  QByteArray html;
  /// The references (as the page wrote them, decoded) whose pictures are now in the page.
  QStringList inlined;
  /// Whether any byte differs from the page given.
  bool changed = false;
};

/// Changes a page the office's HTML filter wrote, through an HTML parser: only the values
/// of the attributes concerned are replaced (or an attribute dropped), so every other byte
/// stays the office's. A page that needs no change comes back identical.
class PageRewriter {
 public:
  /// The picture a page refers to by `reference` (an attribute's value, entities decoded),
  /// or nothing to leave that reference as it is.
  using PictureSource = std::function<std::optional<PagePicture>(const QString& reference)>;

  static RewrittenPage Rewrite(const QByteArray& html, const PageChanges& changes,
                               const PictureSource& pictures = {});

  /// Whether `url` (an attribute's value, entities decoded) is a target a browser would
  /// run as a script or as a page of its own when the link is followed.
  static bool IsScriptTarget(const QString& url);

  /// A cheap look at the bytes: false when the page cannot hold a link that
  /// dropScriptLinks would change, so that most pages need no parsing.
  static bool MayHoldScriptLinks(const QByteArray& html);

  /// A cheap look at the bytes: false when no cell of the page spans columns or rows, so
  /// that no merge in the document can have been written with a wrong span.
  static bool MayHoldSpans(const QByteArray& html);

  /// The cheap looks at a stored page, read in pieces of a fixed size: a page of a large
  /// sheet is never held whole only to be looked through. Raises OfficeError when the page
  /// cannot be read.
  struct Look {
    bool scriptLinks = false;
    bool spans = false;
  };
  static Look LookAt(const QString& pagePath);

  /// Applies `changes` to the page stored at `pagePath`, rewriting the file only when it
  /// changes. Its references are read as from `place`, the folder the page is stored for
  /// (empty: its own folder). Pictures are taken only from files in the page's own folder,
  /// which the export wrote with it; a picture the document links to elsewhere stays a
  /// link. The files of inlined pictures are removed. Raises OfficeError when a file
  /// cannot be read or written.
  static void RewriteFile(const QString& pagePath, const PageChanges& changes,
                          const QString& place = {});
};

}  // namespace tessaly
