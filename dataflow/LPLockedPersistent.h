#pragma once

// Persistent sub-objects of components that change under their owner's
// component lock, such as a component's audio format.

#include <functional>
#include <memory>

#include "dataflow/OWLock.h"
#include "platform/vcl/Classes.h"

class TLPLockedPersistent : public vcl::TPersistent {
 public:
  TLPLockedPersistent(vcl::TPersistent* owner, std::shared_ptr<TOWLock> lock)
      : owner_(owner), lock_(std::move(lock)) {}

  static const vcl::ClassInfo& StaticClass();
  const vcl::ClassInfo& ClassType() const override { return StaticClass(); }

  vcl::TPersistent* GetOwner() const { return owner_; }
  const std::shared_ptr<TOWLock>& Lock() const { return lock_; }

  // Stores the published floating-point properties that are exactly 0 under
  // "_Floats", so that zeros survive storing and loading.
  void DefineProperties(vcl::TFiler& filer) override;

 protected:
  // The owner's write section; refused while the owner stops or goes away.
  // Without a lock every change is allowed.
  bool WriteAllowed(TOWSimpleWriteLockSection& section) const;

 private:
  vcl::TPersistent* owner_;
  std::shared_ptr<TOWLock> lock_;
};

class TLPLockedPersistentNotify : public TLPLockedPersistent {
 public:
  using TLPLockedPersistent::TLPLockedPersistent;
  static const vcl::ClassInfo& StaticClass();
  const vcl::ClassInfo& ClassType() const override { return StaticClass(); }

  // Told, under the owner's write section, with the object that changed.
  std::function<void(vcl::TPersistent* changed)> OnChange;

 protected:
  void Changed() {
    if (OnChange) OnChange(this);
  }
};
