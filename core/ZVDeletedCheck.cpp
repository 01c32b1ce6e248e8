#include "core/ZVDeletedCheck.h"

namespace zorva {

ZVDeletedCheckHook::~ZVDeletedCheckHook() {
  for (ZVDeletedCheck *g = check; g; g = g->previous)
    g->hook = nullptr;
}

ZVDeletedCheck::ZVDeletedCheck(ZVDeletedCheckHook &h) : hook(&h), previous(h.check) {
  h.check = this;
}

ZVDeletedCheck::~ZVDeletedCheck() {
  if (!hook)
    return;
  // Guards normally end in the reverse order of their creation; unlink this
  // one wherever it stands so the chain never points at a dead frame.
  ZVDeletedCheck **link = &hook->check;
  while (*link && *link != this)
    link = &(*link)->previous;
  if (*link)
    *link = previous;
}

}  // namespace zorva
