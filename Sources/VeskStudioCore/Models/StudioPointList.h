#pragma once

#include "StudioGeometry.h"

#include <array>
#include <atomic>
#include <cstddef>
#include <initializer_list>
#include <iterator>
#include <memory>
#include <vector>

// The points of one drawing stroke: a value with the reading interface of a vector,
// made for a stroke that grows by one point per mouse move while copies of it travel
// to the render thread.
//
// Points live in fixed chunks that copies share. A copy costs one pointer per chunk,
// not one per point; appending writes into the shared last chunk when nobody has
// appended there yet (slots below a chunk's fill mark never change while shared), else
// it takes a private copy of that one chunk. Writing an element through operator[] or
// back() copies its chunk first when another list shares it. So a 5,000-point stroke is
// never copied whole to add a point, and copies on other threads stay unchanged.
class StudioPointList {
public:
    static constexpr std::size_t chunkCapacity = 128;

    class const_iterator {
    public:
        using iterator_category = std::forward_iterator_tag;
        using value_type = StudioPoint;
        using difference_type = std::ptrdiff_t;
        using pointer = const StudioPoint*;
        using reference = const StudioPoint&;

        const_iterator() = default;
        reference operator*() const { return (*list_)[index_]; }
        pointer operator->() const { return &(*list_)[index_]; }
        const_iterator& operator++() {
            ++index_;
            return *this;
        }
        const_iterator operator++(int) {
            const_iterator old = *this;
            ++index_;
            return old;
        }
        friend bool operator==(const const_iterator& a, const const_iterator& b) { return a.index_ == b.index_; }

    private:
        friend class StudioPointList;
        const_iterator(const StudioPointList* list, std::size_t index) : list_(list), index_(index) {}
        const StudioPointList* list_ = nullptr;
        std::size_t index_ = 0;
    };

    StudioPointList() = default;
    StudioPointList(std::initializer_list<StudioPoint> points);
    StudioPointList(const std::vector<StudioPoint>& points);   // NOLINT: a stroke from a plain list

    std::size_t size() const { return size_; }
    bool empty() const { return size_ == 0; }

    const StudioPoint& operator[](std::size_t index) const {
        return chunks_[index / chunkCapacity]->points[index % chunkCapacity];
    }
    // For writing: the element's chunk becomes this list's own first.
    StudioPoint& operator[](std::size_t index);
    const StudioPoint& front() const { return (*this)[0]; }
    const StudioPoint& back() const { return (*this)[size_ - 1]; }
    StudioPoint& back() { return (*this)[size_ - 1]; }

    void push_back(StudioPoint point);
    void clear();

    const_iterator begin() const { return {this, 0}; }
    const_iterator end() const { return {this, size_}; }

    std::vector<StudioPoint> toVector() const;
    // How many chunks this list holds (one pointer each in every copy).
    std::size_t chunkCount() const { return chunks_.size(); }
    // Whether both lists hold the same chunk at `chunkIndex` (tests and benchmarks).
    bool sharesChunkWith(const StudioPointList& other, std::size_t chunkIndex) const;

    friend bool operator==(const StudioPointList& a, const StudioPointList& b);

private:
    struct Chunk {
        std::array<StudioPoint, chunkCapacity> points{};
        // Slots below this mark are written once and then only read while shared.
        std::atomic<std::size_t> filled{0};
    };

    // Replaces chunk `chunkIndex` by a private copy of this list's part of it.
    void detachChunk(std::size_t chunkIndex);
    std::size_t countInChunk(std::size_t chunkIndex) const;

    std::vector<std::shared_ptr<Chunk>> chunks_;
    std::size_t size_ = 0;
};
