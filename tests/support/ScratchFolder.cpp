/*
 * Turns off QTemporaryDir's own removal and removes the folder's whole tree itself through
 * FileSystem::RemoveTree when the folder was made.
 */
#include "tests/support/ScratchFolder.h"

#include "platform/FileSystem.h"

namespace tessaly {

ScratchFolder::ScratchFolder() { m_dir.setAutoRemove(false); }

ScratchFolder::~ScratchFolder() {
  if (m_dir.isValid()) FileSystem::RemoveTree(m_dir.path());
}

}  // namespace tessaly
