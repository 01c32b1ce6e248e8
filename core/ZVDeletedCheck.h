// The deleted-object guard.
//
// Code that calls out to a receiver which may delete the calling object puts
// a ZVDeletedCheck on the stack, linked to the ZVDeletedCheckHook member of
// that object, calls out, and then asks the guard whether the object is still
// alive:
//
//     ZVDeletedCheck guard(m_deletedHook);
//     m_receiver->stateChanged(4);
//     if (guard.wasDeleted())
//       return;                 // `this` is gone: touch nothing
//
// The hook's destructor tells the guards, which then hold a null hook.
// Guards on one hook nest: each remembers the guard linked before it, and the
// hook's destructor marks every guard of the chain.  Single-thread only.
#ifndef ZV_CORE_ZVDELETEDCHECK_H
#define ZV_CORE_ZVDELETEDCHECK_H

namespace zorva {

class ZVDeletedCheck;

class ZVDeletedCheckHook {
public:
  ZVDeletedCheckHook() : check(nullptr) {}
  ~ZVDeletedCheckHook();
  ZVDeletedCheckHook(const ZVDeletedCheckHook &) = delete;
  ZVDeletedCheckHook &operator=(const ZVDeletedCheckHook &) = delete;

  // The most recently linked guard, or null.
  ZVDeletedCheck *check;
};

class ZVDeletedCheck {
public:
  explicit ZVDeletedCheck(ZVDeletedCheckHook &h);
  ~ZVDeletedCheck();
  ZVDeletedCheck(const ZVDeletedCheck &) = delete;
  ZVDeletedCheck &operator=(const ZVDeletedCheck &) = delete;

  bool wasDeleted() const { return hook == nullptr; }

  // Non-null while the watched object lives.
  ZVDeletedCheckHook *hook;
  // The guard that was linked to the same hook before this one.
  ZVDeletedCheck *previous;
};

}  // namespace zorva

#endif  // ZV_CORE_ZVDELETEDCHECK_H
