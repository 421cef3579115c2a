/*
 * Keeps a circular doubly linked list whose elements are byte copies held between two guard
 * signatures. Callers hold only data addresses; stepping back by the header size finds the node,
 * and the list handle is the head's own data address. Walks compare the guards before following a
 * link, so damage ends the process there. Sorting and moving between lists rewrite links only, so
 * element addresses survive both.
 */
#include "store/linked_list.h"

#include "store/text_arena.h"

#include <cassert>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace qm {
namespace {

constexpr char kGuard[] = "HeronSaltWicks";
constexpr std::size_t kGuardSize = sizeof kGuard; // the NUL is part of the guard
static_assert(kGuardSize == 15);

struct Node;

constexpr std::size_t kLinkBytes = 2 * sizeof(Node *) + sizeof(std::size_t);
constexpr std::size_t kDataAlign = alignof(std::max_align_t);
// Rounds links plus guard up to the strictest alignment. With 8-byte pointers and 16-byte
// alignment, 24 + 15 = 39 becomes 48, leaving 9 bytes of padding.
constexpr std::size_t kHeaderBytes =
    (kLinkBytes + kGuardSize + kDataAlign - 1) / kDataAlign * kDataAlign;
// Never 0: kLinkBytes is even and kGuardSize odd.
constexpr std::size_t kPadding = kHeaderBytes - kLinkBytes - kGuardSize;

// The header in front of every data copy. The guard sits right before the
// data, so an underrun of the data hits the guard before it hits the links.
struct Node {
    Node *next;
    Node *prev;
    std::size_t size; // 0 only for a head
    char padding[kPadding];
    char guard[kGuardSize];
};
// dataOf and nodeOf step by sizeof(Node), so padding added by the compiler would open a gap
// between guard and data.
static_assert(sizeof(Node) == kHeaderBytes);
static_assert(offsetof(Node, guard) + kGuardSize == sizeof(Node));

// The comparison of the sort in progress (see QSortLL).
CompareLL gSortCompare = nullptr;

[[noreturn]] void fail(const char *operation, const char *problem)
{
    std::fprintf(stderr, "In %s: %s \n", operation, problem);
    std::fflush(stderr);
    std::_Exit(-1);
}

char *dataOf(Node *node)
{
    return reinterpret_cast<char *>(node) + sizeof(Node);
}

Node *nodeOf(const void *position)
{
    return reinterpret_cast<Node *>(static_cast<char *>(const_cast<void *>(position)) -
                                    sizeof(Node));
}

Node *headOf(LinkedList *list)
{
    return nodeOf(list);
}

// A node with both guards and `size`, unlinked, its data not yet written.
Node *allocateNode(std::size_t size, const char *operation)
{
    // Keeps the sum below from wrapping to a small block that the guard writes would overrun.
    if (size > SIZE_MAX - sizeof(Node) - kGuardSize)
        fail(operation, "malloc returned NULL");
    auto *node = static_cast<Node *>(allocateBlock(sizeof(Node) + size + kGuardSize));
    if (node == nullptr)
        fail(operation, "malloc returned NULL");
    node->size = size;
    std::memset(node->padding, 0, kPadding);
    std::memcpy(node->guard, kGuard, kGuardSize);
    std::memcpy(dataOf(node) + size, kGuard, kGuardSize);
    return node;
}

// With the head as anchor this appends, since the head's prev is the last node. The old
// anchor->prev must be used before the last line replaces it; in an empty list it is the head
// itself, so both head links end at the new node.
void linkBefore(Node *node, Node *anchor)
{
    node->next = anchor;
    node->prev = anchor->prev;
    anchor->prev->next = node;
    anchor->prev = node;
}

void makeEmpty(Node *head)
{
    head->next = head;
    head->prev = head;
}

struct SortSlot {
    void *position;
    std::size_t order; // place before the sort: breaks ties, so the sort is stable
};

int compareSlots(const void *a, const void *b)
{
    const auto *x = static_cast<const SortSlot *>(a);
    const auto *y = static_cast<const SortSlot *>(b);
    if (int result = gSortCompare(x->position, y->position); result != 0)
        return result;
    // Compares instead of subtracting, as an unsigned difference is never negative: orders 2 and 5
    // give 0 - 1 = -1.
    return (x->order > y->order) - (x->order < y->order);
}

} // namespace

LinkedList *CreatLL()
{
    Node *head = allocateNode(0, "CreatLL");
    makeEmpty(head);
    return reinterpret_cast<LinkedList *>(dataOf(head));
}

void *InsBefLLf(LinkedList *list, std::size_t size, const void *source)
{
    assert(size > 0);
    Node *node = allocateNode(size, "InsBefLLf");
    linkBefore(node, headOf(list));
    std::memcpy(dataOf(node), source, size);
    return dataOf(node);
}

void VerifyNoOverwrite(const void *position)
{
    const Node *node = nodeOf(position);
    if (node->size == 0)
        return;
    // The front guard comes first because an underrun crosses it before reaching size, which the
    // second check needs to find the rear guard.
    if (std::memcmp(node->guard, kGuard, kGuardSize) != 0)
        fail("VerifyNoOverwrite", "link record overwritten");
    if (std::memcmp(static_cast<const char *>(position) + node->size, kGuard, kGuardSize) != 0)
        fail("VerifyNoOverwrite", "Data buffer overrun");
}

void *FrontLL(LinkedList *list)
{
    void *first = dataOf(headOf(list)->next);
    VerifyNoOverwrite(first);
    return first;
}

void *SuccLL(void *position)
{
    VerifyNoOverwrite(position);
    void *next = dataOf(nodeOf(position)->next);
    VerifyNoOverwrite(next);
    return next;
}

void *PrevLL(void *position)
{
    VerifyNoOverwrite(position);
    void *prev = dataOf(nodeOf(position)->prev);
    VerifyNoOverwrite(prev);
    return prev;
}

bool IsItemLL(const void *position)
{
    VerifyNoOverwrite(position);
    return nodeOf(position)->size != 0;
}

// Stops at the head rather than going round: with three elements, n = -2 gives the second, while n
// = 4 reaches the head on its fourth step and returns list.
void *NthLL(LinkedList *list, std::ptrdiff_t n)
{
    void *position = list;
    for (std::ptrdiff_t step = 0; step != n; n > 0 ? ++step : --step) {
        position = n > 0 ? SuccLL(position) : PrevLL(position);
        if (!IsItemLL(position))
            return list;
    }
    return position;
}

bool IsVoidLL(LinkedList *list)
{
    Node *head = headOf(list);
    return head->next == head;
}

std::size_t CountLL(LinkedList *list)
{
    std::size_t count = 0;
    for (void *p = FrontLL(list); IsItemLL(p); p = SuccLL(p))
        ++count;
    return count;
}

void RemoveLL(void *position)
{
    if (!IsItemLL(position))
        return;
    Node *node = nodeOf(position);
    node->prev->next = node->next;
    node->next->prev = node->prev;
    releaseBlock(node);
}

void ClearOutLL(LinkedList *list)
{
    void *p = FrontLL(list);
    while (IsItemLL(p)) {
        // Fetched before the release, since the link lies in the block being freed.
        void *next = SuccLL(p);
        releaseBlock(nodeOf(p));
        p = next;
    }
    makeEmpty(headOf(list));
}

void FreeLL(LinkedList *list)
{
    ClearOutLL(list);
    releaseBlock(headOf(list));
}

void TakeAllLL(LinkedList *destination, LinkedList *source)
{
    assert(destination != source);
    Node *to = headOf(destination);
    Node *from = headOf(source);
    // Without this return, an empty source would splice its own head into destination.
    if (from->next == from)
        return;
    Node *first = from->next;
    Node *last = from->prev;
    // The old tail is still reached through to->prev here, so that link is replaced only after
    // both ends are joined.
    first->prev = to->prev;
    to->prev->next = first;
    last->next = to;
    to->prev = last;
    makeEmpty(from);
}

void QSortLL(LinkedList *list, CompareLL compare)
{
    // Collecting first means a failed allocation leaves the list as it was.
    std::vector<SortSlot> slots;
    slots.reserve(CountLL(list));
    for (void *p = FrontLL(list); IsItemLL(p); p = SuccLL(p))
        slots.push_back({p, slots.size()});
    if (slots.size() < 2)
        return;

    // qsort passes no context to its callback, so compareSlots finds the comparison here.
    gSortCompare = compare;
    std::qsort(slots.data(), slots.size(), sizeof(SortSlot), compareSlots);
    gSortCompare = nullptr;

    Node *head = headOf(list);
    // Dropping the chain loses nothing: slots holds every position, and linkBefore rewrites both
    // links of each node in sorted order.
    makeEmpty(head);
    for (const SortSlot &slot : slots)
        linkBefore(nodeOf(slot.position), head);
}

} // namespace qm
