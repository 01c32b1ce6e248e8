#include "core/ZVBSearch.h"

#include <gtest/gtest.h>

#include <cstring>

using namespace zorva;

namespace {

struct Named {
  const char *name;
  int value;
};

const Named kTable[] = {{"aqua", 1}, {"black", 2}, {"blue", 3}, {"fuchsia", 4},
                        {"gray", 5}, {"green", 6}, {"lime", 7}};

int compareName(const void *key, const void *element) {
  return std::strcmp(static_cast<const char *>(key), static_cast<const Named *>(element)->name);
}

int calls = 0;
int countingCompare(const void *key, const void *element) {
  ++calls;
  return compareName(key, element);
}

const Named *find(const char *name, unsigned int count = sizeof kTable / sizeof kTable[0]) {
  return static_cast<const Named *>(zv_bsearch(name, kTable, count, sizeof(Named), compareName));
}

}  // namespace

TEST(BSearch, FindsEveryRecordAndMissesBetweenThem) {
  for (const Named &n : kTable) {
    ASSERT_EQ(find(n.name), &n) << n.name;
  }
  const char *absent[] = {"", "a", "azure", "bluee", "lime ", "zz", "gree"};
  for (const char *name : absent)
    EXPECT_EQ(find(name), nullptr) << name;
  // Tables of one and two records.
  EXPECT_EQ(find("aqua", 1), &kTable[0]);
  EXPECT_EQ(find("black", 1), nullptr);
  EXPECT_EQ(find("black", 2), &kTable[1]);
}

TEST(BSearch, EmptyTableNeverCallsCompare) {
  calls = 0;
  EXPECT_EQ(zv_bsearch("aqua", kTable, 0, sizeof(Named), countingCompare), nullptr);
  EXPECT_EQ(zv_bsearch("aqua", nullptr, 0, sizeof(Named), countingCompare), nullptr);
  EXPECT_EQ(calls, 0);
}

TEST(BSearch, AnswersTheFirstEqualElementMet) {
  // Seven equal records: the first probe (index 3) already matches.
  const int same[7] = {5, 5, 5, 5, 5, 5, 5};
  auto cmp = [](const void *k, const void *e) {
    return *static_cast<const int *>(k) - *static_cast<const int *>(e);
  };
  int key = 5;
  EXPECT_EQ(zv_bsearch(&key, same, 7, sizeof(int), cmp), &same[3]);
}
