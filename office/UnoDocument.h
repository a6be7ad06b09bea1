#pragma once

// For the office layer's own use: a loaded document as the UNO calls hand it out.

#include <memory>

#include "office/OpenDocuments.h"
#include "office/UnoValues.h"

namespace tessaly {

/// A loaded document: open in the office until it is closed or its last handle is let go.
struct UnoDocument : UnoObject {
  UnoDocument(css::uno::Reference<css::uno::XInterface> r, std::weak_ptr<OpenDocuments> open,
              OpenDocuments::Id i)
      : UnoObject(std::move(r)), documents(std::move(open)), id(i) {}
  ~UnoDocument() override {
    if (const auto open = documents.lock()) open->Remove(id);
  }
  /// Records `document`, loaded from the file at `path` (empty when not a local file).
  static OfficeRef Track(const css::uno::Reference<css::uno::XInterface>& document,
                         const std::shared_ptr<OpenDocuments>& open, const QString& path) {
    return std::make_shared<UnoDocument>(document, open, open->Add(path));
  }

  std::weak_ptr<OpenDocuments> documents;
  OpenDocuments::Id id;
};

}  // namespace tessaly
