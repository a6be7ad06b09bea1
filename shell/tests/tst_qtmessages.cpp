// The real message boxes and input prompt, answered from inside the modal dialog.
#include <QApplication>
#include <QInputDialog>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <functional>

#include "core/ErrorReport.h"
#include "shell/QtMessages.h"

// Registering the enums lets QTest::addColumn and QFETCH carry them in the data tables.
Q_DECLARE_METATYPE(tessaly::MessageButtons)
Q_DECLARE_METATYPE(tessaly::MessageIcon)
Q_DECLARE_METATYPE(tessaly::MessageAnswer)

namespace tessaly {

namespace {

// Runs `answer` on the first modal dialog of type T that comes up while `show` runs.
template <typename T>
bool AnswerModal(const std::function<void()>& show, const std::function<void(T*)>& answer) {
  bool answered = false;
  QTimer answerer;
  QObject::connect(&answerer, &QTimer::timeout, [&] {
    auto* dialog = qobject_cast<T*>(QApplication::activeModalWidget());
    if (!dialog) return;
    // Stopped at the first match so `answer` runs on one dialog only.
    answerer.stop();
    answered = true;
    answer(dialog);
  });
  // The timer starts before `show` so its ticks run inside the modal loop that `show` enters; each
  // tick looks for an active modal dialog of type T.
  answerer.start(10);
  show();
  // False when `show` returned without a modal T ever being found by a tick.
  return answered;
}

}  // namespace

class QtMessagesTest : public QObject {
  Q_OBJECT

 private slots:
  void messageBoxShowsTheTextAndAnswersTheButtonPressed_data() {
    QTest::addColumn<QString>("text");
    QTest::addColumn<MessageButtons>("buttons");
    QTest::addColumn<MessageIcon>("icon");
    QTest::addColumn<QString>("press");  // the button's text
    QTest::addColumn<QString>("shown");
    QTest::addColumn<MessageAnswer>("answer");
    // The report's lone carriage returns become line feeds: its blank line stays a blank line.
    const QString report =
        ErrorReport::Compose("Type mismatch", "in Tessaly2021/08/31.Form1.X ", 104);
    // CR-LF pairs become line feeds before lone carriage returns do, so "\r\n" turns into one line
    // feed rather than two.
    QTest::newRow("error report") << report << MessageButtons::Ok << MessageIcon::Warning << "OK"
                                  << QString(report).replace("\r\n", "\n").replace('\r', '\n')
                                  << MessageAnswer::Ok;
    // Press texts are the buttons' own texts, with the ampersand that marks the shortcut letter.
    QTest::newRow("Yes") << "Open the folder?" << MessageButtons::YesNo << MessageIcon::None
                         << "&Yes"
                         << "Open the folder?" << MessageAnswer::Yes;
    QTest::newRow("No") << "Open the folder?" << MessageButtons::YesNo << MessageIcon::None << "&No"
                        << "Open the folder?" << MessageAnswer::No;
    // Two lone carriage returns give "\n\n": the sentence, then a blank line before the next.
    QTest::newRow("too many files")
        << "Too many.\r\rPlease try." << MessageButtons::Ok << MessageIcon::None << "OK"
        << "Too many.\n\nPlease try." << MessageAnswer::Ok;
  }

  void messageBoxShowsTheTextAndAnswersTheButtonPressed() {
    QFETCH(QString, text);
    QFETCH(MessageButtons, buttons);
    QFETCH(MessageIcon, icon);
    QFETCH(QString, press);
    QFETCH(QString, shown);
    QFETCH(MessageAnswer, answer);
    QWidget owner;
    QtMessages messages(&owner);
    QString title;
    QString boxText;
    QStringList buttonTexts;
    // Starts at Critical, which no row expects, so a box that never appeared or was never read
    // fails the icon compare.
    QMessageBox::Icon boxIcon = QMessageBox::Critical;
    bool modalToOwner = false;
    MessageAnswer answered = MessageAnswer::Ok;
    const bool appeared = AnswerModal<QMessageBox>(
        [&] { answered = messages.Show("Tessaly Spreadsheet to HTML", text, buttons, icon); },
        [&](QMessageBox* box) {
          title = box->windowTitle();
          boxText = box->text();
          boxIcon = box->icon();
          modalToOwner = box->parentWidget() == &owner && box->isModal();
          // All texts are read before any click, since a click ends the dialog.
          for (QAbstractButton* button : box->buttons()) buttonTexts.append(button->text());
          for (QAbstractButton* button : box->buttons()) {
            if (button->text() == press) button->click();
          }
        });
    QVERIFY(appeared);
    QCOMPARE(title, QStringLiteral("Tessaly Spreadsheet to HTML"));
    QCOMPARE(boxText, shown);
    // Warning is expected as QMessageBox::Warning and None as NoIcon.
    QCOMPARE(boxIcon, icon == MessageIcon::Warning ? QMessageBox::Warning : QMessageBox::NoIcon);
    // Sorted so the check does not hang on the order in which the box lays out its buttons.
    buttonTexts.sort();
    const QStringList expectedButtons =
        buttons == MessageButtons::YesNo ? QStringList{"&No", "&Yes"} : QStringList{"OK"};
    QCOMPARE(buttonTexts, expectedButtons);
    QVERIFY(modalToOwner);
    QCOMPARE(answered, answer);
  }

  // The prompt's text has its line breaks too; a cancelled prompt answers the empty text,
  // which the folder command takes for a cancel.
  void promptAnswersTheTextOrNothingWhenCancelled_data() {
    QTest::addColumn<QString>("typed");  // null: cancel
    QTest::addColumn<QString>("answer");
    QTest::newRow("confirmed as offered") << "*"
                                          << "*";
    QTest::newRow("confirmed, changed") << "ods"
                                        << "ods";
    QTest::newRow("cancelled") << QString() << "";
  }

  void promptAnswersTheTextOrNothingWhenCancelled() {
    QFETCH(QString, typed);
    QFETCH(QString, answer);
    QWidget owner;
    QtMessages messages(&owner);
    QString title;
    QString label;
    QString offered;
    QString answered = QStringLiteral("<none>");
    const bool appeared = AnswerModal<QInputDialog>(
        [&] {
          answered = messages.Prompt("Tessaly Spreadsheet to HTML",
                                     "Enter file extension to load:\r\r(* for all files)", "*");
        },
        [&](QInputDialog* dialog) {
          title = dialog->windowTitle();
          label = dialog->labelText();
          offered = dialog->textValue();
          // The null string marks a cancel; isNull tells it apart from an empty text that could be
          // typed.
          if (typed.isNull()) {
            dialog->reject();
          } else {
            dialog->setTextValue(typed);
            dialog->accept();
          }
        });
    QVERIFY(appeared);
    QCOMPARE(title, QStringLiteral("Tessaly Spreadsheet to HTML"));
    // The prompt's "\r\r" reaches the label as "\n\n".
    QCOMPARE(label, QStringLiteral("Enter file extension to load:\n\n(* for all files)"));
    // The default "*" passed to Prompt is already in the text box when the dialog opens.
    QCOMPARE(offered, QStringLiteral("*"));
    QCOMPARE(answered, answer);
  }
};

}  // namespace tessaly

QTEST_MAIN(tessaly::QtMessagesTest)
#include "tst_qtmessages.moc"
