/*
 * Parses an HTML file with gumbo and computes the grid width of each row of every table element in
 * the tree. CollectTables walks the tree depth-first, so a nested table's list follows its outer
 * table's. RowWidths tracks cells spanning down from earlier rows, with Children and Span reading
 * the rows and span attributes.
 */
#include "tests/support/HtmlTables.h"

#include <gumbo.h>

#include <QFile>
#include <algorithm>
#include <cstdlib>
#include <vector>

namespace tessaly {

namespace {

int Span(const GumboElement& cell, const char* name) {
  const GumboAttribute* attribute = gumbo_get_attribute(&cell.attributes, name);
  // A missing, non-numeric, zero or negative span counts as 1: colspan="0" or "x" both give 1.
  const int span = attribute ? std::atoi(attribute->value) : 1;
  return std::max(span, 1);
}

std::vector<const GumboElement*> Children(const GumboElement& element, GumboTag tag) {
  std::vector<const GumboElement*> found;
  for (unsigned int i = 0; i < element.children.length; ++i) {
    const auto* node = static_cast<const GumboNode*>(element.children.data[i]);
    if (node->type != GUMBO_NODE_ELEMENT) continue;
    if (node->v.element.tag == tag) found.push_back(&node->v.element);
    // The parser puts the rows of a table into a tbody of its own.
    if (tag == GUMBO_TAG_TR && node->v.element.tag == GUMBO_TAG_TBODY) {
      for (const GumboElement* row : Children(node->v.element, tag)) found.push_back(row);
    }
  }
  return found;
}

QList<int> RowWidths(const GumboElement& table) {
  QList<int> widths;
  // For each grid column, how many more rows a cell from above still takes there.
  std::vector<int> taken;
  for (const GumboElement* row : Children(table, GUMBO_TAG_TR)) {
    size_t column = 0;
    const auto skipTaken = [&] {
      while (column < taken.size() && taken[column] > 0) ++column;
    };
    std::vector<const GumboElement*> cells;
    for (unsigned int i = 0; i < row->children.length; ++i) {
      const auto* node = static_cast<const GumboNode*>(row->children.data[i]);
      if (node->type == GUMBO_NODE_ELEMENT &&
          (node->v.element.tag == GUMBO_TAG_TD || node->v.element.tag == GUMBO_TAG_TH)) {
        cells.push_back(&node->v.element);
      }
    }
    // The counts for the next row: every count drops by one, and this row's cells overwrite their
    // own columns with rowspan - 1.
    std::vector<int> next = taken;
    for (int& rows : next) rows = std::max(rows - 1, 0);
    for (const GumboElement* cell : cells) {
      skipTaken();
      const int colspan = Span(*cell, "colspan");
      const int rowspan = Span(*cell, "rowspan");
      // Both vectors grow together, so next[column + c] below stays in range; new columns start
      // untaken.
      if (taken.size() < column + colspan) {
        taken.resize(column + colspan, 0);
        next.resize(column + colspan, 0);
      }
      for (int c = 0; c < colspan; ++c) next[column + c] = rowspan - 1;
      column += colspan;
    }
    // Columns taken from above at the end of the row count too.
    size_t width = column;
    for (size_t c = column; c < taken.size(); ++c) {
      if (taken[c] > 0) width = c + 1;
    }
    // For example, rows <td rowspan=2><td> then <td>: the first gives width 2 and taken [1,0]; in
    // the second, column 0 is skipped, the cell lands in column 1, and the width is again 2.
    widths << static_cast<int>(width);
    taken = next;
  }
  return widths;
}

void CollectTables(const GumboNode* node, QList<QList<int>>& tables) {
  if (node->type != GUMBO_NODE_ELEMENT) return;
  if (node->v.element.tag == GUMBO_TAG_TABLE) tables << RowWidths(node->v.element);
  for (unsigned int i = 0; i < node->v.element.children.length; ++i)
    CollectTables(static_cast<const GumboNode*>(node->v.element.children.data[i]), tables);
}

}  // namespace

QList<QList<int>> HtmlTableRowWidths(const QString& htmlPath, QString* error) {
  QFile file(htmlPath);
  if (!file.open(QIODevice::ReadOnly)) {
    if (error) *error = QStringLiteral("cannot read %1: %2").arg(htmlPath, file.errorString());
    return {};
  }
  const QByteArray html = file.readAll();
  GumboOutput* output = gumbo_parse_with_options(&kGumboDefaultOptions, html.constData(),
                                                 static_cast<size_t>(html.size()));
  QList<QList<int>> tables;
  CollectTables(output->root, tables);
  // The tree is freed only after CollectTables, because the widths are computed from pointers into
  // it; gumbo builds a tree from any input, so there is no parse error to report.
  gumbo_destroy_output(&kGumboDefaultOptions, output);
  return tables;
}

}  // namespace tessaly
