#pragma once

#include <QString>
#include <optional>

namespace tessaly {

/// Part K of N of a batch (--shard K/N): a file belongs to it when the first eight bytes
/// of the SHA-1 of its path, read as a big-endian number, leave K - 1 when divided by N.
/// The path is the one relative to the argument the file came from, so every machine
/// running the same command on its own copy of the files splits them alike, and shards
/// 1 to N together take every file exactly once.
class Shard {
 public:
  /// "K/N" with 1 <= K <= N; nothing, with `error` set, otherwise.
  static std::optional<Shard> Parse(const QString& text, QString* error);

  /// The shard (1 to `count`) that `relativePath` falls into.
  static int Of(const QString& relativePath, int count);

  bool Contains(const QString& relativePath) const { return Of(relativePath, m_count) == m_index; }
  int Index() const { return m_index; }
  int Count() const { return m_count; }

 private:
  Shard(int index, int count) : m_index(index), m_count(count) {}
  int m_index;
  int m_count;
};

}  // namespace tessaly
