#pragma once

#include <QByteArray>
#include <QString>
#include <functional>
#include <optional>

namespace tessaly {

/// Runs `work` in a forked child whose file accesses are checked against permissions:
/// as the user "nobody" (uid and gid 65534) when the tests run as root, who would pass
/// every check, else as the current user. The files `work` touches must be reachable
/// for that user. Returns the bytes `work` answered, or nothing when the child could not
/// drop its rights or did not finish normally; `error` then says why.
std::optional<QByteArray> RunUnprivileged(const std::function<QByteArray()>& work,
                                          QString* error = nullptr);

}  // namespace tessaly
