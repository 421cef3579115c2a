// A typed view over a LinkedList whose elements are all copies of one T.
//
// The view owns nothing and adds no state: it is the list pointer under a
// type. Every access goes through the list operations, so each step of a
// walk checks the guards of the elements it touches. Like the list, a view
// is not thread-safe; a const view still gives write access to the elements
// (as std::span does).
#pragma once

#include <cstddef>
#include <iterator>
#include <type_traits>

#include "store/linked_list.h"

namespace qm {

template <class T>
class ListView {
    static_assert(std::is_trivially_copyable_v<T>,
                  "list elements are byte copies: T must be trivially copyable");
    static_assert(sizeof(T) > 0);

public:
    // A forward iterator over the list's walk. It stays valid while its
    // element is in a list, also across TakeAllLL and sorting; it ends at
    // std::default_sentinel, that is when IsItemLL rejects its position.
    class iterator {
    public:
        using iterator_category = std::forward_iterator_tag;
        using value_type = T;
        using difference_type = std::ptrdiff_t;
        using pointer = T *;
        using reference = T &;

        iterator() = default;
        explicit iterator(void *position) : position_(position) {}

        T &operator*() const { return *static_cast<T *>(position_); }
        T *operator->() const { return static_cast<T *>(position_); }

        iterator &operator++()
        {
            position_ = SuccLL(position_);
            return *this;
        }
        iterator operator++(int)
        {
            iterator before = *this;
            ++*this;
            return before;
        }

        bool operator==(const iterator &) const = default;
        bool operator==(std::default_sentinel_t) const { return !IsItemLL(position_); }

        void *position() const { return position_; }

    private:
        void *position_ = nullptr;
    };

    explicit ListView(LinkedList *list) : list_(list) {}

    LinkedList *list() const { return list_; }

    iterator begin() const { return iterator(FrontLL(list_)); }
    std::default_sentinel_t end() const { return std::default_sentinel; }

    bool empty() const { return IsVoidLL(list_); }
    std::size_t size() const { return CountLL(list_); }

    // As NthLL (1-based, negative from the end), but nullptr where NthLL
    // would yield the head.
    T *nth(std::ptrdiff_t n) const
    {
        void *position = NthLL(list_, n);
        return IsItemLL(position) ? static_cast<T *>(position) : nullptr;
    }

    // Stores a copy of `value` at the end; returns the copy in the list.
    T *append(const T &value) const
    {
        return static_cast<T *>(InsBefLLf(list_, sizeof(T), &value));
    }

    // `element` must be an element of this list, as returned by the view.
    void remove(T *element) const { RemoveLL(element); }

    void clear() const { ClearOutLL(list_); }

    // Moves every element of `source` to the end of this list.
    void takeAll(ListView source) const { TakeAllLL(list_, source.list()); }

    // Stable sort by `Compare`, a function or capture-less lambda
    // `int(const T &, const T &)` returning negative, zero or positive.
    template <auto Compare>
    void sort() const
    {
        QSortLL(list_, [](const void *a, const void *b) -> int {
            return Compare(*static_cast<const T *>(a), *static_cast<const T *>(b));
        });
    }

private:
    LinkedList *list_;
};

} // namespace qm
