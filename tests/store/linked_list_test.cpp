/*
 * Tests a doubly linked ring that stores copies of elements of any size, and ListView, the typed
 * access on top of it. A position is a pointer to an element's data; the list pointer itself is
 * the head, which closes the ring and serves as the end mark, so walks run until IsItemLL is
 * false. ScopedList owns the lists and expectInts checks them in both directions. The death tests
 * damage guard bytes around an element and expect the next operation that meets it to end the
 * process.
 */
#include "store/linked_list.h"
#include "store/list_view.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <functional>
#include <random>
#include <vector>

namespace qm {
namespace {

// Owns a list for the length of a test.
struct ScopedList {
    // Initialised before either constructor body runs, so the constructor below can insert
    // straight away.
    LinkedList *list = CreatLL();
    ScopedList() = default;
    explicit ScopedList(const std::vector<int> &values)
    {
        // Inserting before the head means at the end of the ring, so the values keep their order.
        for (int v : values)
            InsBefLLf(list, sizeof v, &v);
    }
    ~ScopedList() { FreeLL(list); }
    // A copy would hold the same pointer, and both destructors would free it.
    ScopedList(const ScopedList &) = delete;
    ScopedList &operator=(const ScopedList &) = delete;
    // Lets a ScopedList be passed straight to the list functions; ownership stays here.
    operator LinkedList *() const { return list; }
};

// The position must be an element that holds an int; the head has no value to read.
int valueAt(void *position)
{
    return *static_cast<int *>(position);
}

// Checks the list both ways round, so a wrong previous link shows up too.
void expectInts(LinkedList *list, const std::vector<int> &expected)
{
    std::vector<int> forward;
    for (void *p = FrontLL(list); IsItemLL(p); p = SuccLL(p))
        forward.push_back(valueAt(p));
    std::vector<int> backward;
    // Inserting at the front turns the backward walk round, so both vectors can be compared with
    // the same expected order.
    for (void *p = PrevLL(list); IsItemLL(p); p = PrevLL(p))
        backward.insert(backward.begin(), valueAt(p));
    EXPECT_EQ(forward, expected);
    EXPECT_EQ(backward, expected) << "previous links disagree with next links";
    EXPECT_EQ(CountLL(list), expected.size());
    EXPECT_EQ(IsVoidLL(list), expected.empty());
}

TEST(LinkedList, NewListIsEmptyAndItsHeadIsNoItem)
{
    ScopedList list;
    expectInts(list, {});
    // In an empty ring the neighbour of the head is the head itself, so the first position is
    // already the end mark.
    EXPECT_EQ(FrontLL(list), static_cast<void *>(list.list));
    EXPECT_EQ(NthLL(list, 0), static_cast<void *>(list.list));
    EXPECT_FALSE(IsItemLL(list.list));
    EXPECT_EQ(SuccLL(list.list), static_cast<void *>(list.list));
}

TEST(LinkedList, InsertStoresAnAlignedCopyAtTheEnd)
{
    ScopedList list;
    std::vector<void *> positions;
    for (int v = 1; v <= 3; ++v) {
        int source = v;
        positions.push_back(InsBefLLf(list, sizeof source, &source));
        source = -1; // the list holds a copy, not the caller's buffer
        EXPECT_EQ(valueAt(positions.back()), v);
        EXPECT_EQ(reinterpret_cast<std::uintptr_t>(positions.back()) % alignof(std::max_align_t), 0u)
            << "element data must be aligned for records holding pointers";
    }
    expectInts(list, {1, 2, 3});
    EXPECT_EQ(FrontLL(list), positions[0]);
    // Stepping on from the last element leads back to the head, which is what ends a forward walk.
    EXPECT_EQ(SuccLL(positions[2]), static_cast<void *>(list.list));

    // Odd sizes keep the trailing guard right behind the data.
    const char text[] = "odd";
    // sizeof text counts the closing NUL, so the stored copy can be read as a string.
    void *odd = InsBefLLf(list, sizeof text, text);
    EXPECT_STREQ(static_cast<char *>(odd), "odd");
    EXPECT_TRUE(IsItemLL(odd));
}

TEST(LinkedList, NthCountsFromEitherEndAndYieldsTheHeadOutsideTheList)
{
    ScopedList list({10, 20, 30});
    struct Row {
        const char *name;
        std::ptrdiff_t n;
        // Zero can stand for the head because none of the elements is 0.
        int expected; // 0: the head
    };
    // With the head, three elements make a ring of four places. Position 4 is the head whether or
    // not the walk stops there, but a walk that ran on would give 10 for 5 and 30 for -5, so those
    // two rows prove that it stops.
    const Row rows[] = {
        {"zero is the head", 0, 0},
        {"first", 1, 10},
        {"last", 3, 30},
        {"one beyond the count", 4, 0},
        {"two beyond the count, no wrapping past the head", 5, 0},
        {"minus one is the last", -1, 30},
        {"minus count is the first", -3, 10},
        {"one before the first", -4, 0},
        {"two before the first, no wrapping past the head", -5, 0},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        void *position = NthLL(list, row.n);
        if (row.expected == 0) {
            EXPECT_EQ(position, static_cast<void *>(list.list));
            EXPECT_FALSE(IsItemLL(position));
        } else {
            ASSERT_TRUE(IsItemLL(position));
            EXPECT_EQ(valueAt(position), row.expected);
        }
    }
    ScopedList empty;
    EXPECT_EQ(NthLL(empty, 1), static_cast<void *>(empty.list));
    EXPECT_EQ(NthLL(empty, -1), static_cast<void *>(empty.list));
}

TEST(LinkedList, RemoveUnlinksOneElementAndClearOutEmptiesTheList)
{
    ScopedList list({1, 2, 3, 4});
    // Fetched before the removal, to show that taking out the second element leaves this pointer
    // usable.
    void *fourth = NthLL(list, 4);
    RemoveLL(NthLL(list, 2));
    expectInts(list, {1, 3, 4});
    EXPECT_EQ(valueAt(fourth), 4) << "other positions stay valid";
    RemoveLL(NthLL(list, 1));
    RemoveLL(NthLL(list, -1));
    expectInts(list, {3});
    RemoveLL(list.list); // the head is not an element
    expectInts(list, {3});

    ScopedList other({5, 6});
    EXPECT_EQ(valueAt(NthLL(other, 2)), 6);
    ClearOutLL(other);
    expectInts(other, {});
    // ClearOutLL drops the elements but keeps the list, so it must accept new ones.
    int seven = 7;
    InsBefLLf(other, sizeof seven, &seven);
    expectInts(other, {7});
}

TEST(LinkedList, TakeAllMovesTheSourceInOrderToTheEnd)
{
    struct Row {
        const char *name;
        std::vector<int> destination, source, expected;
    };
    const Row rows[] = {
        {"empty source leaves destination unchanged", {1, 2}, {}, {1, 2}},
        {"into an empty destination", {}, {3, 4}, {3, 4}},
        {"appended behind existing elements", {1, 2}, {3, 4, 5}, {1, 2, 3, 4, 5}},
        {"both empty", {}, {}, {}},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        ScopedList destination(row.destination);
        ScopedList source(row.source);
        // Has to be fetched before the move, which empties the source. For an empty source FrontLL
        // would give the head, which is not moved, hence the null.
        void *moved = IsVoidLL(source) ? nullptr : FrontLL(source);
        TakeAllLL(destination, source);
        expectInts(destination, row.expected);
        expectInts(source, {});
        if (moved != nullptr) { // moved, not copied
            // The first element moved lands right behind the old ones: with {1, 2} before and {3,
            // 4, 5} added, that is position 3. The same address there shows that the node itself
            // changed lists.
            EXPECT_EQ(NthLL(destination, static_cast<std::ptrdiff_t>(row.destination.size()) + 1),
                      moved);
        }
    }
}

struct Keyed {
    int key;
    int tag; // order of insertion
};

int compareKeys(const void *a, const void *b)
{
    const int x = static_cast<const Keyed *>(a)->key;
    const int y = static_cast<const Keyed *>(b)->key;
    // Gives 1, 0 or -1 without the overflow that x - y could run into for keys far apart. The tag
    // is ignored, so elements with equal keys compare as equal.
    return (x > y) - (x < y);
}

TEST(LinkedList, QSortOrdersByTheComparisonAndKeepsEqualElementsInOrder)
{
    struct Row {
        const char *name;
        std::vector<int> keys;
    };
    std::vector<int> many(1000);
    const unsigned seed = 20240511;
    // With a fixed seed mt19937 gives the same numbers on each run, so a failure can be repeated.
    std::mt19937 random(seed);
    for (int &key : many)
        key = static_cast<int>(random() % 50); // many equal keys
    const Row rows[] = {
        {"empty", {}},
        {"one element", {7}},
        {"already sorted", {1, 2, 3}},
        {"reversed", {3, 2, 1}},
        {"equal keys keep insertion order", {1, 0, 1, 0, 1}},
        {"many random keys, seed 20240511", many},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        LinkedList *list = CreatLL();
        std::vector<Keyed> expected;
        for (int i = 0; i < static_cast<int>(row.keys.size()); ++i) {
            Keyed element{row.keys[i], i};
            InsBefLLf(list, sizeof element, &element);
            expected.push_back(element);
        }
        void *first = IsVoidLL(list) ? nullptr : FrontLL(list);
        // std::stable_sort on a plain vector supplies the expected order, including that of equal
        // keys.
        std::stable_sort(expected.begin(), expected.end(),
                         [](const Keyed &a, const Keyed &b) { return a.key < b.key; });

        QSortLL(list, compareKeys);

        // The tag is compared as well, or a swap of equal keys would go unseen. Keys {1, 0, 1, 0,
        // 1} must give tags 1, 3, 0, 2, 4.
        std::vector<std::pair<int, int>> got, want;
        for (Keyed &k : ListView<Keyed>(list))
            got.emplace_back(k.key, k.tag);
        for (const Keyed &k : expected)
            want.emplace_back(k.key, k.tag);
        EXPECT_EQ(got, want);
        std::size_t backward = 0;
        for (void *p = PrevLL(list); IsItemLL(p); p = PrevLL(p))
            ++backward;
        EXPECT_EQ(backward, want.size()) << "previous links broken by the sort";
        if (first != nullptr) { // nodes are relinked, not copied
            EXPECT_EQ(static_cast<Keyed *>(first)->tag, 0);
        }
        FreeLL(list);
    }
}

// The elements go in with keys 4, 3, 2, 1 and tags 0 to 3. Removing the second takes out key 3,
// and sorting by key then leaves the tags 3, 2, 0.
TEST(ListView, TypedAccessGoesThroughTheList)
{
    ScopedList list;
    ListView<Keyed> view(list);
    EXPECT_TRUE(view.empty());
    EXPECT_TRUE(view.begin() == std::default_sentinel);
    for (int i = 0; i < 4; ++i)
        view.append({4 - i, i});
    EXPECT_EQ(view.size(), 4u);
    EXPECT_EQ(view.nth(-1)->tag, 3);
    // Outside the list nth gives a null pointer, where NthLL gives the head.
    EXPECT_EQ(view.nth(0), nullptr);
    EXPECT_EQ(view.nth(5), nullptr);

    view.remove(view.nth(2));
    view.sort<[](const Keyed &a, const Keyed &b) { return a.key - b.key; }>();
    std::vector<int> tags;
    for (const Keyed &k : view)
        tags.push_back(k.tag);
    EXPECT_EQ(tags, (std::vector<int>{3, 2, 0}));

    ScopedList more;
    ListView<Keyed>(more).append({9, 9});
    // Moves the elements over, so the other list is empty afterwards but still has to be freed by
    // its owner.
    view.takeAll(ListView<Keyed>(more));
    EXPECT_EQ(view.nth(-1)->key, 9);
    EXPECT_TRUE(ListView<Keyed>(more).empty());
    view.clear();
    EXPECT_TRUE(view.begin() == std::default_sentinel);
}

// A damaged guard ends the process at the next operation that touches the
// element. Each row damages the second of three elements, in the child
// process only, and then runs one operation.
using Access = std::function<void(LinkedList *, void *damaged)>;

// Builds three intact elements, then flips bits of one byte at the given offset from the second
// one's data and runs the access. XOR with a value other than zero changes the byte whatever it
// held. The child must exit with 255 and print the message.
void expectDeath(std::ptrdiff_t offset, const Access &access, const char *message)
{
    ScopedList list;
    for (int i = 0; i < 3; ++i) {
        Keyed k{i, i};
        InsBefLLf(list, sizeof k, &k);
    }
    // Looked up while the guards are still whole, as the lookup checks them too.
    void *second = NthLL(list, 2);
    EXPECT_EXIT(
        {
            static_cast<char *>(second)[offset] ^= 0x5a;
            access(list, second);
        },
        ::testing::ExitedWithCode(255), message);
}

// The anchors make the pattern cover all of the error output, so a second message or other text
// would fail the test.
constexpr const char *kOverrun = "^In VerifyNoOverwrite: Data buffer overrun \n$";
constexpr const char *kHeaderDamage = "^In VerifyNoOverwrite: link record overwritten \n$";
// Offset of the first byte behind the data, where the trailing guard begins.
constexpr std::ptrdiff_t kPastData = sizeof(Keyed);

TEST(LinkedListDeathTest, EveryGuardByteIsChecked)
{
    struct Row {
        const char *name;
        std::ptrdiff_t offset; // from the element's data
        const char *message;
    };
    // The rows take the first and the last byte of both guards: offsets 0 to 14 behind the data
    // and -15 to -1 before it. The last byte is a NUL, which a comparison of characters up to the
    // end of the string would leave out.
    const Row rows[] = {
        {"one byte past the data", kPastData, kOverrun},
        {"NUL of the trailing guard", kPastData + 14, kOverrun},
        {"NUL of the header guard, right before the data", -1, kHeaderDamage},
        {"first byte of the header guard", -15, kHeaderDamage},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        expectDeath(row.offset, [](LinkedList *, void *d) { IsItemLL(d); }, row.message);
    }
}

// Each row gets its own list from expectDeath and reaches the damaged second element in its own
// way: by stepping onto it or off it, by passing over it, or by working through the whole list.
TEST(LinkedListDeathTest, OverrunIsCaughtByEveryOperationThatReachesTheElement)
{
    struct Row {
        const char *name;
        Access access;
    };
    const Row rows[] = {
        {"FrontLL once the first is removed",
         [](LinkedList *l, void *) {
             // Once the first element is gone, the damaged one is the front.
             RemoveLL(NthLL(l, 1));
             FrontLL(l);
         }},
        {"SuccLL onto it", [](LinkedList *l, void *) { SuccLL(FrontLL(l)); }},
        {"SuccLL from it", [](LinkedList *, void *d) { SuccLL(d); }},
        {"PrevLL onto it", [](LinkedList *l, void *) { PrevLL(PrevLL(l)); }},
        {"NthLL past it", [](LinkedList *l, void *) { NthLL(l, 3); }},
        {"CountLL", [](LinkedList *l, void *) { CountLL(l); }},
        {"RemoveLL", [](LinkedList *, void *d) { RemoveLL(d); }},
        {"ClearOutLL", [](LinkedList *l, void *) { ClearOutLL(l); }},
        {"QSortLL", [](LinkedList *l, void *) { QSortLL(l, compareKeys); }},
        {"ListView walk",
         [](LinkedList *l, void *) {
             // The body is there just to use the element; the walk itself has to end the process
             // when it comes to the second one.
             for (Keyed &k : ListView<Keyed>(l))
                 k.key = 0;
         }},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        expectDeath(kPastData, row.access, kOverrun);
    }
}

} // namespace
} // namespace qm
