// The store's own list: a circular doubly linked list of byte copies, each
// copy fenced by a guard signature so that an overrun is caught at the next
// touch of the element instead of corrupting the store silently.
//
// Node layout on a 64-bit build (one block per node, the head
// included, which has the trailing guard but no data):
//
//   offset                  size  field
//   0                       8     next node
//   8                       8     previous node
//   16                      8     size of the data in bytes; 0 marks the head
//   24                      9     padding, so that the data is aligned for any type
//   33                      15    guard "HeronSaltWicks" and its NUL
//   48                      size  the data: a byte copy of what was inserted
//   48 + size               15    guard again
//
// Callers never see nodes. A position is the address of an element's data;
// the head's position stands for the list itself, so a `LinkedList *` is the
// head's position under its own type (`NthLL(list, 0) == list`).
//
// A list owns its nodes: freeing a node frees its data copy, never what
// pointers inside the data refer to.
//
// Damage is fatal: a guard that differs, or an allocation that fails, writes
// "In <operation>: <problem> \n" to standard error and ends the process with
// exit status -1 (255 as the shell reports it), without running atexit
// handlers or static destructors, which could walk the damaged store.
//
// No locks: the store's writers (loading, sorting, clearing, window commands)
// never run at the same time. QSortLL keeps its comparison in one
// process-wide slot, so two sorts must not run at once even on separate lists.
#pragma once

#include <cstddef>

namespace qm {

// Never defined: only pointers to it exist, each the head position of a list.
struct LinkedList;

// qsort-style comparison of two data positions: negative, zero or positive.
using CompareLL = int (*)(const void *a, const void *b);

// A new empty list (its head's next and previous are the head itself).
LinkedList *CreatLL();

// Copies `size` bytes of `source` into a new node at the end of the list and
// returns the position of the copy. `size` must be greater than 0: a node of
// size 0 is indistinguishable from a head.
void *InsBefLLf(LinkedList *list, std::size_t size, const void *source);

// The first element, or the head's position when the list is empty.
void *FrontLL(LinkedList *list);

// The element after `position`, or the head after the last element. From the
// head it yields the first element.
void *SuccLL(void *position);

// The element before `position`, or the head before the first element. From
// the head it yields the last element.
void *PrevLL(void *position);

// True for an element, false for a head. A walk runs
// `for (p = FrontLL(l); IsItemLL(p); p = SuccLL(p))`.
bool IsItemLL(const void *position);

// n > 0: the n-th element counted from 1; n < 0: counted from the end (-1 is
// the last); n = 0, or |n| beyond the count: the head.
void *NthLL(LinkedList *list, std::ptrdiff_t n);

bool IsVoidLL(LinkedList *list);
std::size_t CountLL(LinkedList *list);

// Unlinks and frees the element at `position`; positions of other elements
// stay valid. Given a head it does nothing (a list is freed by FreeLL).
void RemoveLL(void *position);

// Frees every element; the list stays, empty.
void ClearOutLL(LinkedList *list);

// Frees every element and the list; the caller drops its reference.
void FreeLL(LinkedList *list);

// Moves every element of `source`, in order, to the end of `destination`
// without copying; positions stay valid and `source` is left empty.
// `destination` and `source` must be different lists.
void TakeAllLL(LinkedList *destination, LinkedList *source);

// Reorders the list by `compare`. Elements that compare equal keep their
// previous relative order (a stable sort), which chained sorts rely on.
// Positions stay valid. `compare` must not touch the list being sorted.
void QSortLL(LinkedList *list, CompareLL compare);

// Checks both guards of the element at `position` and ends the process on a
// difference: "link record overwritten" for the guard before the data, "Data
// buffer overrun" for the one behind it. A head passes unchecked.
void VerifyNoOverwrite(const void *position);

} // namespace qm
