/*
 * Supplies the class descriptions and the zero-float storing of lock-guarded sub-objects, plus the
 * gate a change passes before it touches them.
 */
#include "dataflow/LPLockedPersistent.h"

const vcl::ClassInfo& TLPLockedPersistent::StaticClass() {
  static const vcl::ClassInfo info =
      vcl::ClassBuilder<TLPLockedPersistent>("TLPLockedPersistent", &vcl::TPersistent::StaticClass())
          .Build();
  return info;
}

const vcl::ClassInfo& TLPLockedPersistentNotify::StaticClass() {
  static const vcl::ClassInfo info =
      vcl::ClassBuilder<TLPLockedPersistentNotify>("TLPLockedPersistentNotify",
                                                   &TLPLockedPersistent::StaticClass())
          .Build();
  return info;
}

void TLPLockedPersistent::DefineProperties(vcl::TFiler& filer) {
  vcl::DefineZeroFloats(filer, *this);
}

// The caller owns the section, so the lock stays held after this returns and until that section
// ends.
bool TLPLockedPersistent::WriteAllowed(TOWSimpleWriteLockSection& section) const {
  if (!lock_) return true;
  section = lock_->WriteLock();
  return static_cast<bool>(section);
}
