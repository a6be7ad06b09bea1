/*
 * Builds the example spreadsheets as lists of Sheet values and saves each one as an .ods file
 * through WriteOds. Each generator function returns the sheets of one document, and Samples()
 * pairs the generators with file names in one static list. FileNames and WriteAll both walk that
 * list in the same order. Formula cells also carry a value computed here, rounded the way the
 * formula rounds it, so a reader shows the right figure before it recalculates.
 */
#include "resources/SampleSpreadsheets.h"

#include <QDate>
#include <QDir>
#include <cmath>
#include <functional>
#include <numbers>

#include "resources/OdsWriter.h"

namespace tessaly {

namespace {

using Row = QList<QVariant>;

// Rounds to two decimals, as ROUND(...;2) does in the formulas, so cached values carry no binary
// noise: 171.35 - 160 gives 11.35 here, not 11.3499….
double Cents(double value) { return std::round(value * 100.0) / 100.0; }

// One sheet: a header row, then one row per item; the double becomes a number cell and the bool a
// boolean cell.
QList<Sheet> PriceList() {
  Sheet prices{QStringLiteral("Prices"),
               {{QStringLiteral("Item"), QStringLiteral("Unit"), QStringLiteral("Price (EUR)"),
                 QStringLiteral("In stock")}}};
  const struct {
    const char* item;
    const char* unit;
    double price;
    bool inStock;
  } items[] = {
      {"Garden hose, 20 m", "piece", 24.90, true},
      {"Watering can, 10 l", "piece", 8.50, true},
      {"Potting soil", "bag of 40 l", 6.95, true},
      {"Flower seeds, mixed", "packet", 1.99, false},
      {"Pruning shears", "piece", 17.40, true},
      {"Terracotta pot, 30 cm", "piece", 12.00, true},
      {"Bark mulch", "bag of 60 l", 7.25, false},
      {"Work gloves", "pair", 4.80, true},
      {"Rake, steel", "piece", 19.99, true},
      {"Plant labels", "box of 100", 3.15, true},
      {"Rain barrel, 200 l", "piece", 49.00, false},
      {"Lawn fertiliser", "bag of 5 kg", 14.60, true},
  };
  for (const auto& entry : items) {
    prices.rows.append(
        {QString::fromUtf8(entry.item), QString::fromUtf8(entry.unit), entry.price, entry.inStock});
  }
  return {prices};
}

// Three month sheets, each with per-category differences and totals, then a Quarter sheet whose
// formulas read the month sheets by name.
QList<Sheet> MonthlyBudget() {
  const QStringList categories = {QStringLiteral("Rent"),      QStringLiteral("Groceries"),
                                  QStringLiteral("Transport"), QStringLiteral("Utilities"),
                                  QStringLiteral("Leisure"),   QStringLiteral("Savings")};
  const QList<double> planned = {850, 420, 95, 160, 120, 300};
  const QList<QList<double>> actual = {{850, 398.6, 88.2, 171.35, 143.9, 300},
                                       {850, 431.15, 95, 158.4, 96.5, 250},
                                       {850, 405.8, 112.7, 149.95, 131.2, 350}};
  const QStringList months = {QStringLiteral("January"), QStringLiteral("February"),
                              QStringLiteral("March")};
  // The header is row 1 and the six categories fill rows 2 to 7, so last is 7 and the Total row is
  // last + 1 = 8.
  const int last = static_cast<int>(categories.size()) + 1;  // row of the last category

  QList<Sheet> sheets;
  for (int m = 0; m < months.size(); ++m) {
    Sheet month{months[m],
                {{QStringLiteral("Category"), QStringLiteral("Planned"), QStringLiteral("Actual"),
                  QStringLiteral("Difference")}}};
    double plannedSum = 0;
    double actualSum = 0;
    for (int c = 0; c < categories.size(); ++c) {
      // Sheet rows are 1-based and row 1 is the header, so category c sits on row c + 2.
      const int row = c + 2;
      month.rows.append({categories[c], planned[c], actual[m][c],
                         Formula{QStringLiteral("of:=ROUND([.C%1]-[.B%1];2)").arg(row),
                                 Cents(actual[m][c] - planned[c])}});
      plannedSum += planned[c];
      actualSum += actual[m][c];
    }
    // The Total row sums B2:B7 and C2:C7; its difference formula subtracts the two totals on row 8
    // rather than summing the per-row differences.
    month.rows.append({QStringLiteral("Total"),
                       Formula{QStringLiteral("of:=SUM([.B2:.B%1])").arg(last), Cents(plannedSum)},
                       Formula{QStringLiteral("of:=SUM([.C2:.C%1])").arg(last), Cents(actualSum)},
                       Formula{QStringLiteral("of:=ROUND([.C%1]-[.B%1];2)").arg(last + 1),
                               Cents(actualSum - plannedSum)}});
    sheets.append(month);
  }

  Sheet quarter{QStringLiteral("Quarter"),
                {{QStringLiteral("Category"), QStringLiteral("Spent in the quarter"),
                  QStringLiteral("Monthly average")}}};
  for (int c = 0; c < categories.size(); ++c) {
    const int row = c + 2;
    double sum = 0;
    QStringList terms;
    for (int m = 0; m < months.size(); ++m) {
      sum += actual[m][c];
      // For Rent (row 2) this builds of:=[$January.C2]+[$February.C2]+[$March.C2], with the sheet
      // names written unquoted.
      terms.append(QStringLiteral("[$%1.C%2]").arg(months[m]).arg(row));
    }
    // The cached average for Rent is Cents(2550 / 3) = 850.
    quarter.rows.append(
        {categories[c], Formula{"of:=" + terms.join(u'+'), Cents(sum)},
         Formula{QStringLiteral("of:=ROUND([.B%1]/3;2)").arg(row), Cents(sum / 3)}});
  }
  sheets.append(quarter);
  return sheets;
}

// Dates go in as QDate, so they become date cells, and the Days column is a formula subtracting
// them; its cached value is the task's own day count.
QList<Sheet> ProjectPlan() {
  Sheet plan{QStringLiteral("Plan"),
             {{QStringLiteral("Task"), QStringLiteral("Start"), QStringLiteral("End"),
               QStringLiteral("Days"), QStringLiteral("Done"), QStringLiteral("Owner")}}};
  const struct {
    const char* task;
    QDate start;
    int days;
    bool done;
    const char* owner;
  } tasks[] = {
      {"Gather requirements", QDate(2021, 3, 1), 10, true, "Ana"},
      {"Draft the layout", QDate(2021, 3, 11), 7, true, "Ben"},
      {"Build the prototype", QDate(2021, 3, 18), 21, true, "Chidi"},
      {"User tests", QDate(2021, 4, 8), 9, false, "Ana"},
      {"Revise after tests", QDate(2021, 4, 17), 12, false, "Ben"},
      {"Write the manual", QDate(2021, 4, 20), 15, false, "Dana"},
      {"Release", QDate(2021, 5, 5), 1, false, "Chidi"},
  };
  int totalDays = 0;
  int tasksDone = 0;
  QDate first = tasks[0].start;
  QDate lastEnd = first;
  for (const auto& task : tasks) {
    // This is taken before the append, and rows already holds the header, so the first task lands
    // on row 2.
    const int row = static_cast<int>(plan.rows.size()) + 1;
    // The end date is the start plus the length: 2021-03-01 plus 10 days gives 2021-03-11, so End
    // minus Start equals days.
    const QDate end = task.start.addDays(task.days);
    plan.rows.append({QString::fromUtf8(task.task), task.start, end,
                      Formula{QStringLiteral("of:=[.C%1]-[.B%1]").arg(row), task.days}, task.done,
                      QString::fromUtf8(task.owner)});
    totalDays += task.days;
    tasksDone += task.done ? 1 : 0;
    // These start from the first task and widen over every task, so the cached values match MIN
    // and MAX over the whole column.
    first = std::min(first, task.start);
    lastEnd = std::max(lastEnd, end);
  }
  // One header row and seven tasks make 8, the row of the last task, which ends every summary
  // range.
  const int lastRow = static_cast<int>(plan.rows.size());
  // An empty row with no cells separates the task list from the summary below it.
  plan.rows.append(Row{});
  plan.rows.append({QStringLiteral("Project start"),
                    Formula{QStringLiteral("of:=MIN([.B2:.B%1])").arg(lastRow), first}});
  plan.rows.append({QStringLiteral("Project end"),
                    Formula{QStringLiteral("of:=MAX([.C2:.C%1])").arg(lastRow), lastEnd}});
  plan.rows.append({QStringLiteral("Days booked"),
                    Formula{QStringLiteral("of:=SUM([.D2:.D%1])").arg(lastRow), totalDays}});
  // COUNTIF against TRUE() counts the boolean Done cells; the cached count comes from the same
  // flags.
  plan.rows.append(
      {QStringLiteral("Tasks done"),
       Formula{QStringLiteral("of:=COUNTIF([.E2:.E%1];TRUE())").arg(lastRow), tasksDone}});
  return {plan};
}

// Tests text in many scripts, including right-to-left ones, a non-ASCII sheet name, and an emoji
// outside the Basic Multilingual Plane that QString holds as a surrogate pair.
QList<Sheet> Greetings() {
  Sheet greetings{QStringLiteral("Grüße"),
                  {{QStringLiteral("Language"), QStringLiteral("Hello"),
                    QStringLiteral("Thank you"), QStringLiteral("A sentence")}}};
  const char* rows[][4] = {
      {"Deutsch", "Grüß Gott", "Danke schön",
       "Zwölf Boxkämpfer jagen Viktor quer über den Sylter Deich."},
      {"Français", "Bonjour", "Merci beaucoup", "Où est le café ? À côté de l'église, ça va."},
      {"Español", "¡Hola!", "Gracias", "¿Qué tal? El pingüino comió ñoquis."},
      {"Polski", "Dzień dobry", "Dziękuję", "Zażółć gęślą jaźń."},
      {"Čeština", "Dobrý den", "Děkuji", "Příliš žluťoučký kůň úpěl ďábelské ódy."},
      {"Türkçe", "Günaydın", "Teşekkürler", "Şu ılık çay ağır gelmiş."},
      {"Ελληνικά", "Γειά σου", "Ευχαριστώ", "Ξεσκεπάζω την ψυχοφθόρα βδελυγμία."},
      {"Русский", "Здравствуйте", "Спасибо", "Съешь же ещё этих мягких французских булок."},
      {"עברית", "שלום", "תודה", "שלום עולם"},
      {"العربية", "مرحبا", "شكرا", "مرحبا بالعالم"},
      {"हिन्दी", "नमस्ते", "धन्यवाद", "नमस्ते दुनिया"},
      {"中文", "你好", "谢谢", "你好，世界。"},
      {"日本語", "こんにちは", "ありがとう", "いろはにほへと ちりぬるを"},
      {"한국어", "안녕하세요", "감사합니다", "안녕, 세상아."},
      {"Symbols", "€ £ ¥ ₹ ©", "½ ¾ ± × ÷", "Coffee ☕ and a smile 😀"},
  };
  for (const auto& row : rows) {
    Row cells;
    for (const char* text : row) cells.append(QString::fromUtf8(text));
    greetings.rows.append(cells);
  }
  return {greetings};
}

// Builds a long table: a header, 3000 readings and a Mean row, to exercise large files.
QList<Sheet> SensorReadings() {
  constexpr int kReadings = 3000;
  const QStringList sensors = {QStringLiteral("North"), QStringLiteral("South"),
                               QStringLiteral("East"), QStringLiteral("West")};
  Sheet readings{QStringLiteral("Readings"),
                 {{QStringLiteral("No."), QStringLiteral("Date"), QStringLiteral("Hour"),
                   QStringLiteral("Sensor"), QStringLiteral("Temperature (°C)"),
                   QStringLiteral("Humidity (%)")}}};
  const QDate firstDay(2021, 1, 1);
  double temperatureSum = 0;
  for (int i = 0; i < kReadings; ++i) {
    // Four sensors read every six hours; the values follow the day and the season.
    const int hour = (i / sensors.size()) % 4 * 6;
    // Sixteen readings fill a day, so 3000 readings cover 187 full days and part of one more.
    const int day = i / (4 * static_cast<int>(sensors.size()));
    // The seasonal term crosses zero at day 100; the daily term peaks at hour 15, where hour - 9
    // is a quarter of a day.
    const double season = std::sin((day - 100) * 2 * std::numbers::pi / 365.0);
    const double daily = std::sin((hour - 9) * 2 * std::numbers::pi / 24.0);
    // Values are rounded to one decimal; i % 7 * 0.3 spreads readings taken at the same time
    // apart.
    const double temperature = std::round((11 + 9 * season + 4 * daily + (i % 7) * 0.3) * 10) / 10;
    const double humidity = std::round((65 - 15 * season - 10 * daily + (i % 5)) * 10) / 10;
    readings.rows.append(
        {i + 1, firstDay.addDays(day), hour, sensors[i % sensors.size()], temperature, humidity});
    temperatureSum += temperature;
  }
  // The empty QVariant values leave B to D blank; AVERAGE covers E2:E3001 because the header
  // pushes the last reading to row kReadings + 1.
  readings.rows.append(
      {QStringLiteral("Mean"), QVariant(), QVariant(), QVariant(),
       Formula{QStringLiteral("of:=ROUND(AVERAGE([.E2:.E%1]);1)").arg(kReadings + 1),
               std::round(temperatureSum / kReadings * 10) / 10}});
  return {readings};
}

// Sheets are built only when the generator is called, so listing file names builds no data.
struct Sample {
  QString fileName;
  std::function<QList<Sheet>()> sheets;
};

// The function-local static is built on the first call and shared by FileNames and WriteAll.
const QList<Sample>& Samples() {
  static const QList<Sample> samples = {
      {QStringLiteral("price-list.ods"), PriceList},
      {QStringLiteral("monthly-budget.ods"), MonthlyBudget},
      {QStringLiteral("project-plan.ods"), ProjectPlan},
      {QStringLiteral("greetings-multilingual.ods"), Greetings},
      {QStringLiteral("sensor-readings.ods"), SensorReadings},
  };
  return samples;
}

}  // namespace

QStringList SampleSpreadsheets::FileNames() {
  QStringList names;
  for (const Sample& sample : Samples()) names.append(sample.fileName);
  return names;
}

// mkpath also succeeds when the folder already exists; error is written only when the caller
// passed one.
bool SampleSpreadsheets::WriteAll(const QString& folder, QString* error) {
  if (!QDir().mkpath(folder)) {
    if (error) *error = QStringLiteral("Cannot create the folder %1").arg(folder);
    return false;
  }
  // The loop stops at the first failure, which keeps WriteOds' message in error; samples written
  // before it stay on disk.
  for (const Sample& sample : Samples()) {
    if (!WriteOds(QDir(folder).filePath(sample.fileName), sample.sheets(), error)) return false;
  }
  return true;
}

}  // namespace tessaly
