/*
 * Tests JobListModel through two faces: its own interface, with items numbered 1 to Count(), and
 * the Qt item model a view sees, with rows 0 to rowCount()-1. SignalLog connects to the model's
 * change signals and records each one with the row count and text at that moment. This shows that
 * "about to" signals arrive before a change and completion signals after it. Tests cover
 * appending, duplicates, exact matching, removal, clearing, swapping and the header, and
 * out-of-range numbers must throw StepFailure and leave the list unchanged.
 */
#include <gtest/gtest.h>

#include <QStringList>
#include <ostream>
#include <utility>

#include "core/NumberedProcedure.h"
#include "joblist/JobListModel.h"
#include "tests/support/QStringPrinter.h"

namespace tessaly {
namespace {

// Records the model's change signals together with what the model shows at that moment,
// so a test sees both the order of the signals and that each arrives before or after the
// change, as views rely on.
class SignalLog {
 public:
  explicit SignalLog(JobListModel& model) : m_model(model) {
    QObject::connect(&model, &QAbstractItemModel::rowsAboutToBeInserted,
                     [this](const QModelIndex& parent, int first, int last) {
                       // No text is read yet, because the row does not exist until the insert
                       // completes.
                       Add("insert?", parent, first, last);
                     });
    QObject::connect(&model, &QAbstractItemModel::rowsInserted,
                     [this](const QModelIndex& parent, int first, int last) {
                       // Reads the first new row, so the entry proves the text is present when the
                       // signal arrives.
                       Add("insert!", parent, first, last, Text(first));
                     });
    QObject::connect(&model, &QAbstractItemModel::rowsAboutToBeRemoved,
                     [this](const QModelIndex& parent, int first, int last) {
                       // Reads the row before it goes; after removal it would show the next item
                       // or nothing.
                       Add("remove?", parent, first, last, Text(first));
                     });
    QObject::connect(&model, &QAbstractItemModel::rowsRemoved,
                     [this](const QModelIndex& parent, int first, int last) {
                       Add("remove!", parent, first, last);
                     });
    QObject::connect(
        &model, &QAbstractItemModel::dataChanged,
        [this](const QModelIndex& top, const QModelIndex& bottom, const QList<int>& roles) {
          // Counts as "changed" only if DisplayRole is named in the roles list, so a change that
          // leaves the display role out is logged separately.
          Add(roles.contains(Qt::DisplayRole) ? "changed" : "changed-no-display", top.parent(),
              top.row(), bottom.row(), Text(top.row()));
        });
    QObject::connect(&model, &QAbstractItemModel::headerDataChanged,
                     [this](Qt::Orientation orientation, int first, int last) {
                       m_entries << QStringLiteral("header %1 %2-%3")
                                        .arg(orientation == Qt::Horizontal ? "h" : "v")
                                        .arg(first)
                                        .arg(last);
                     });
    // Any reset or relayout is logged too, so a test notices one it did not expect.
    QObject::connect(&model, &QAbstractItemModel::modelReset, [this] { m_entries << "reset"; });
    QObject::connect(&model, &QAbstractItemModel::layoutChanged, [this] { m_entries << "layout"; });
  }

  // Returns the entries so far and empties the log, so each expectation covers only the steps
  // since the last call.
  QStringList Take() { return std::exchange(m_entries, {}); }

 private:
  QString Text(int row) const { return m_model.data(m_model.index(row)).toString(); }

  // Example entry: "remove? 1-1 n=4 b", that is kind, first and last row, row count, then the
  // row's text. The default text is null, so no text part is added.
  void Add(const char* what, const QModelIndex& parent, int first, int last,
           const QString& text = {}) {
    QString entry =
        QStringLiteral("%1 %2-%3 n=%4").arg(what).arg(first).arg(last).arg(m_model.rowCount());
    if (parent.isValid()) {
      entry += " under-item";
    }
    if (!text.isNull()) {
      entry += " " + text;
    }
    m_entries << entry;
  }

  JobListModel& m_model;
  QStringList m_entries;
};

class JobListModelTest : public testing::Test {
 protected:
  void Fill(const QStringList& texts) {
    for (const QString& text : texts) {
      // Adds one item at a time, so the SignalLog tests see one insert pair per text.
      m_model.AddJobFile(text);
    }
  }

  QStringList Texts() const {
    QStringList texts;
    // Uses the 1-based item numbers of the model's own interface.
    for (int i = 1; i <= m_model.Count(); ++i) {
      texts << m_model.TextAt(i);
    }
    return texts;
  }

  // The model as a view sees it.
  const QAbstractItemModel& AsView() const { return m_model; }

  JobListModel m_model;
};

TEST_F(JobListModelTest, StartsEmptyWithEmptyHeader) {
  EXPECT_EQ(m_model.Count(), 0);
  EXPECT_EQ(m_model.rowCount(), 0);
  EXPECT_FALSE(m_model.ListContains(""));
  EXPECT_FALSE(m_model.ListContains("/home/ann/a.ods"));
  EXPECT_EQ(m_model.headerData(0, Qt::Horizontal).toString(), "");
  EXPECT_EQ(AsView().columnCount(), 1);
}

TEST_F(JobListModelTest, AppendsTextsAsGivenAndKeepsDuplicates) {
  // Texts are kept exactly as given, including surrounding spaces, duplicates and the empty text.
  Fill({"/home/ann/b.ods", " /home/ann/a.ods ", "/home/ann/b.ods", ""});
  EXPECT_EQ(Texts(), (QStringList{"/home/ann/b.ods", " /home/ann/a.ods ", "/home/ann/b.ods", ""}));
  EXPECT_EQ(m_model.rowCount(), 4);

  const QModelIndex second = m_model.index(1);
  EXPECT_EQ(m_model.data(second, Qt::DisplayRole).toString(), " /home/ann/a.ods ");
  EXPECT_EQ(m_model.data(second, Qt::ToolTipRole).toString(), " /home/ann/a.ods ");
  EXPECT_FALSE(m_model.data(second, Qt::DecorationRole).isValid());
  // The model has a single column, so column 1 holds no data.
  EXPECT_FALSE(m_model.data(m_model.index(0, 1)).isValid());
}

TEST_F(JobListModelTest, ListContainsMatchesWholeTextExactly) {
  Fill({"/home/ann/Report.ods", ""});
  EXPECT_TRUE(m_model.ListContains("/home/ann/Report.ods"));
  EXPECT_TRUE(m_model.ListContains(""));
  // Matching is exact and case-sensitive over the whole text.
  EXPECT_FALSE(m_model.ListContains("/home/ann/report.ods"));
  EXPECT_FALSE(m_model.ListContains("/HOME/ANN/REPORT.ODS"));
  EXPECT_FALSE(m_model.ListContains("/home/ann/Report"));
  EXPECT_FALSE(m_model.ListContains("/home/ann/Report.ods "));
}

TEST_F(JobListModelTest, OutOfRangeItemNumbersFailWithoutChange) {
  Fill({"a", "b"});
  // Both 0 and Count()+1 lie outside the numbering 1 to Count().
  EXPECT_THROW(m_model.TextAt(0), StepFailure);
  EXPECT_THROW(m_model.TextAt(3), StepFailure);
  EXPECT_THROW(m_model.RemoveAt(0), StepFailure);
  EXPECT_THROW(m_model.RemoveAt(3), StepFailure);
  EXPECT_THROW(m_model.ExchangeTexts(1, 3), StepFailure);
  EXPECT_THROW(m_model.ExchangeTexts(0, 2), StepFailure);
  EXPECT_EQ(Texts(), (QStringList{"a", "b"}));
}

TEST_F(JobListModelTest, RemoveAtTakesTheNumberedItem) {
  Fill({"a", "b", "c", "b"});
  SignalLog log(m_model);
  // Item 2 is row 1, as logged. After it goes, the second "b" becomes item 3, which the next call
  // removes as row 2.
  m_model.RemoveAt(2);
  EXPECT_EQ(Texts(), (QStringList{"a", "c", "b"}));
  m_model.RemoveAt(3);
  EXPECT_EQ(Texts(), (QStringList{"a", "c"}));
  EXPECT_EQ(log.Take(), (QStringList{"remove? 1-1 n=4 b", "remove! 1-1 n=3", "remove? 2-2 n=3 b",
                                     "remove! 2-2 n=2"}));
}

TEST_F(JobListModelTest, ClearEmptiesTheList) {
  SignalLog log(m_model);
  m_model.Clear();
  // Clearing an empty list emits no signals.
  EXPECT_EQ(log.Take(), QStringList());

  Fill({"a", "b", "c"});
  log.Take();
  m_model.Clear();
  EXPECT_EQ(m_model.Count(), 0);
  EXPECT_FALSE(m_model.ListContains("a"));
  // A single removal covers rows 0 to 2, not three separate ones.
  EXPECT_EQ(log.Take(), (QStringList{"remove? 0-2 n=3 a", "remove! 0-2 n=0"}));

  m_model.AddJobFile("d");
  EXPECT_EQ(Texts(), QStringList{"d"});
}

TEST_F(JobListModelTest, ExchangeTextsSwapsTwoItems) {
  Fill({"a", "b", "c", "d"});
  SignalLog log(m_model);
  // Two dataChanged signals, one per row. Item 4 is row 3 and shows "b" by the time its signal
  // arrives, and row 1 then shows "d".
  m_model.ExchangeTexts(4, 2);
  EXPECT_EQ(Texts(), (QStringList{"a", "d", "c", "b"}));
  EXPECT_EQ(log.Take(), (QStringList{"changed 3-3 n=4 b", "changed 1-1 n=4 d"}));

  // Exchanging an item with itself leaves the order as it was.
  m_model.ExchangeTexts(3, 3);
  EXPECT_EQ(Texts(), (QStringList{"a", "d", "c", "b"}));
}

TEST_F(JobListModelTest, EachAddIsSignalledAroundTheAppend) {
  SignalLog log(m_model);
  Fill({"a", "a", "b"});
  EXPECT_EQ(log.Take(), (QStringList{"insert? 0-0 n=0", "insert! 0-0 n=1 a", "insert? 1-1 n=1",
                                     "insert! 1-1 n=2 a", "insert? 2-2 n=2", "insert! 2-2 n=3 b"}));
}

// A folder's files arrive as one change, after the items already listed.
TEST_F(JobListModelTest, SeveralAddsAtOnceAreOneChangeAtTheEnd) {
  Fill({"a"});
  SignalLog log(m_model);
  m_model.AddJobFiles({"b", "a", "c"});
  // An empty batch emits nothing.
  m_model.AddJobFiles({});
  // The batch is one insert pair for rows 1 to 3; the entry shows "b", the first new row.
  EXPECT_EQ(log.Take(), (QStringList{"insert? 1-3 n=1", "insert! 1-3 n=4 b"}));
  EXPECT_EQ(Texts(), (QStringList{"a", "b", "a", "c"}));
}

TEST_F(JobListModelTest, HeaderTextIsSettableForTheOneColumn) {
  SignalLog log(m_model);
  m_model.SetHeaderText("ODS File(s)");
  EXPECT_EQ(m_model.headerData(0, Qt::Horizontal, Qt::DisplayRole).toString(), "ODS File(s)");
  EXPECT_EQ(m_model.HeaderText(), "ODS File(s)");
  // Only section 0 exists, and only the display role is answered.
  EXPECT_FALSE(m_model.headerData(1, Qt::Horizontal).isValid());
  EXPECT_FALSE(m_model.headerData(0, Qt::Horizontal, Qt::DecorationRole).isValid());
  EXPECT_EQ(log.Take(), QStringList{"header h 0-0"});
}

TEST_F(JobListModelTest, ItemsAreSelectableButNotEditable) {
  Fill({"a"});
  const Qt::ItemFlags flags = m_model.flags(m_model.index(0));
  EXPECT_TRUE(flags.testFlag(Qt::ItemIsSelectable));
  EXPECT_TRUE(flags.testFlag(Qt::ItemIsEnabled));
  EXPECT_FALSE(flags.testFlag(Qt::ItemIsEditable));
  // Edits through the view interface are refused and leave the text as it was.
  EXPECT_FALSE(m_model.setData(m_model.index(0), "b"));
  EXPECT_EQ(m_model.TextAt(1), "a");
  // A tree view must draw no expanders.
  EXPECT_FALSE(AsView().hasChildren(m_model.index(0)));
}

}  // namespace
}  // namespace tessaly
