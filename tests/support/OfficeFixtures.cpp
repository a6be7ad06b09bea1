/*
 * Drives the office through its window calls to give a spreadsheet a password. It creates a
 * desktop, loads `source` hidden, stores it at `target` with the calc8 filter and the password,
 * and closes it. Any OfficeError along the way becomes false and its description.
 */
#include "tests/support/OfficeFixtures.h"

#include <QUrl>

namespace tessaly {

bool SaveWithPassword(Office& office, const QString& source, const QString& target,
                      const QString& password, QString* error) {
  OfficeWindowCalls& calls = office.WindowCalls();
  try {
    const OfficeRef manager = calls.CreateServiceManager();
    const OfficeRef desktop =
        calls.CreateInstance(manager, QStringLiteral("com.sun.star.frame.Desktop"));
    // Local paths become fully encoded file URLs; "_blank" and flags 0 open a new frame, and
    // Hidden keeps it off screen.
    const OfficeRef document = calls.LoadComponentFromUrl(
        desktop, QUrl::fromLocalFile(source).toString(QUrl::FullyEncoded), QStringLiteral("_blank"),
        0, {{QStringLiteral("Hidden"), true}});
    office.Export().StoreToUrl(document, QUrl::fromLocalFile(target).toString(QUrl::FullyEncoded),
                               {{QStringLiteral("FilterName"), QStringLiteral("calc8")},
                                {QStringLiteral("Password"), password}});
    // Closed with ownership delivered, as after a store.
    calls.Close(document, true);
    return true;
  } catch (const OfficeError& failure) {
    if (error) *error = failure.Description();
    return false;
  }
}

}  // namespace tessaly
