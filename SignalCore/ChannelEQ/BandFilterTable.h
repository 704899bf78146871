#pragma once

// The band filter table: for each of 20 bands, each of the six shapes and
// both orders, one slot for a band filter of one precision. Filters are
// created ahead of use on a non-real-time thread; a slot is written once
// (release) and read by the audio thread (acquire), so switching a band's
// shape or order on the audio thread is a pointer selection. The table's
// owner frees the filters with FreeBandFilters when it is destroyed.

#include "SignalCore/ChannelEQ/DynEqBase.h"

#include <atomic>

template <typename T>
using BandFilterTable = std::atomic<DynEqBase<T>*>[kEqMaxBands][kEqShapes][kEqOrders];

// Fills the empty slots that band, shape (0..5, or -1 for all) and order
// (0..1, or -1 for both) select; other values select nothing. A failed
// allocation leaves its slot empty and a breadcrumb. Allocates: never on the
// audio thread.
template <typename T>
void DoAllocateFilters(BandFilterTable<T>& table, int band, int shape, int order);

// Empties every slot and deletes its filter (owner's destruction).
template <typename T>
void FreeBandFilters(BandFilterTable<T>& table);

// A new band filter of a shape and order in its initial state; null when the
// allocation fails or the shape or order is out of range.
template <typename T>
DynEqBase<T>* CreateBandFilter(int shape, int order);
