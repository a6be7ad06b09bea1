#include "tests/support/OfficeFixtures.h"

#include <QUrl>

namespace tessaly {

bool SaveWithPassword(OfficeAutomation& office, const QString& source, const QString& target,
                      const QString& password, QString* error) {
  try {
    const OfficeRef manager = office.CreateServiceManager();
    const OfficeRef desktop =
        office.CreateInstance(manager, QStringLiteral("com.sun.star.frame.Desktop"));
    const OfficeRef document = office.LoadComponentFromUrl(
        desktop, QUrl::fromLocalFile(source).toString(QUrl::FullyEncoded), QStringLiteral("_blank"),
        0, {{QStringLiteral("Hidden"), true}});
    office.StoreToUrl(document, QUrl::fromLocalFile(target).toString(QUrl::FullyEncoded),
                      {{QStringLiteral("FilterName"), QStringLiteral("calc8")},
                       {QStringLiteral("Password"), password}});
    office.Close(document, true);
    return true;
  } catch (const OfficeError& failure) {
    if (error) *error = failure.Description();
    return false;
  }
}

}  // namespace tessaly
