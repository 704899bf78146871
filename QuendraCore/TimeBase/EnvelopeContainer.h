#pragma once

// The uniform node interface that envelope editors and the cooking use, over
// an automation envelope or (elsewhere) a run of MIDI controller events.
// Times are TimeUnitMulti in the container's unit. Every member may allocate
// except the iterators' stepping.

#include "QuendraCore/TimeBase/Envelope.h"

#include <memory>
#include <utility>

class EnvelopeDataIterator;
using EnvelopeDataIteratorPtr = std::shared_ptr<EnvelopeDataIterator>;

class EnvelopeDataIterator {
public:
    virtual bool IsDone() const = 0;
    // The node's time and data.
    virtual std::pair<TimeUnitMulti, vol_evol_data*> CurrentItem() = 0;
    // A new iterator on the next (previous) node, or null at the end (start).
    virtual EnvelopeDataIteratorPtr NextItem() = 0;
    virtual EnvelopeDataIteratorPtr PrevItem() = 0;
    virtual EnvelopeDataIteratorPtr CloneItem() = 0;
    // Steps this iterator to the next node.
    virtual void Advance() = 0;
    virtual int GetIndex() const = 0;
    virtual ~EnvelopeDataIterator() = default;
};

class EnvelopeDataContainerBase {
public:
    virtual bool NotEmpty() const = 0;
    virtual bool AnySelected() const = 0;
    virtual ~EnvelopeDataContainerBase() = default;
    virtual bool NodeExists(const TimeUnitMulti& time) const = 0;
    virtual void SetNodeCurve(const TimeUnitMulti& time, EnveloperIntepolation kind) = 0;
    virtual void EraseNode(const TimeUnitMulti& time) = 0;
    // With keepExisting a node already at the time is left as it is.
    virtual void AddNode(const TimeUnitMulti& time, const vol_evol_data& data, bool select,
                         bool keepExisting) = 0;
    virtual void AddNode(const TimeUnitMulti& time, float value, bool select, bool keepExisting) = 0;
    virtual void SelectNode(const TimeUnitMulti& time, bool select) = 0;
    virtual void ClearSelection() = 0;
    // Selects the nodes with from <= t < to.
    virtual void Select(const TimeUnitMulti& from, const TimeUnitMulti& to) = 0;
    virtual void SetDraggingUpperLimit(const TimeUnitMulti& time) = 0;
    // True when the time lies between the first and the last node.
    virtual bool ContainsNode(const TimeUnitMulti& time) const = 0;
    // Removes every node; with keepStart leaves one at time 0.
    virtual void Clear(bool keepStart) = 0;
    // The value at a time; the iterators (either may be null) may name the
    // nodes around it.
    virtual float GetInterpolatedValue(const TimeUnitMulti& time, EnvelopeDataIteratorPtr before,
                                       EnvelopeDataIteratorPtr after) = 0;
    virtual float Valore_offline(const TimeUnitMulti& time, EnvelopeDataIteratorPtr before,
                                 EnvelopeDataIteratorPtr after) = 0;
    // The first node at or after (after) a time; done when none.
    virtual EnvelopeDataIteratorPtr LowerBound(const TimeUnitMulti& time) = 0;
    virtual EnvelopeDataIteratorPtr UpperBound(const TimeUnitMulti& time) = 0;
    virtual vol_evol_data* GetNodeData(const TimeUnitMulti& time) = 0;
    virtual EnvelopeDataIteratorPtr Find(const TimeUnitMulti& time) = 0;
    virtual EnvelopeDataIteratorPtr FindLast() = 0;
    // 0 to the dragging limit; void when no limit was set.
    virtual TimeUnitSpanMulti GetDraggingLimit() const = 0;
    virtual bool IsPan() const = 0;
    // On the first node.
    virtual EnvelopeDataIteratorPtr GetIterator() = 0;
    // True when every selected node has the mode (and when none is selected).
    virtual bool SelectedNodesHaveInterpolationMode(EnveloperIntepolation kind) const = 0;
    // The mode new nodes take; with applyToAll every node takes it too.
    virtual void SetDefaultInterpolationMode(EnveloperIntepolation kind, bool applyToAll) = 0;
    virtual bool OnlyOneNodeSelected() const = 0;
    // Removes the selected nodes; true when any was removed.
    virtual bool cancella_selected() = 0;
    virtual void DeleteNodeNear(const TimeUnitMulti& time) = 0;
    // A container over an owned copy of the nodes.
    virtual std::unique_ptr<EnvelopeDataContainerBase> Clone() const = 0;
    // A new, empty container of the same kind owning its nodes.
    virtual std::unique_ptr<EnvelopeDataContainerBase> Factory() const = 0;
};

// The container over a vol_evol, which it refers to without copying (or,
// made by Clone or Factory, owns). Node keys are in `mode` (samples or ticks).
class EnvelopeDataContainerVolEvol : public EnvelopeDataContainerBase {
public:
    explicit EnvelopeDataContainerVolEvol(vol_evol* envelope, std::int32_t mode = TimeUnitMulti::Samples);
    explicit EnvelopeDataContainerVolEvol(std::unique_ptr<vol_evol> owned,
                                          std::int32_t mode = TimeUnitMulti::Samples);

    vol_evol* GetEnvelope() const { return envelope_; }

    bool NotEmpty() const override;
    bool AnySelected() const override;
    bool NodeExists(const TimeUnitMulti& time) const override;
    void SetNodeCurve(const TimeUnitMulti& time, EnveloperIntepolation kind) override;
    void EraseNode(const TimeUnitMulti& time) override;
    void AddNode(const TimeUnitMulti& time, const vol_evol_data& data, bool select,
                 bool keepExisting) override;
    void AddNode(const TimeUnitMulti& time, float value, bool select, bool keepExisting) override;
    void SelectNode(const TimeUnitMulti& time, bool select) override;
    void ClearSelection() override;
    void Select(const TimeUnitMulti& from, const TimeUnitMulti& to) override;
    void SetDraggingUpperLimit(const TimeUnitMulti& time) override;
    bool ContainsNode(const TimeUnitMulti& time) const override;
    void Clear(bool keepStart) override;
    float GetInterpolatedValue(const TimeUnitMulti& time, EnvelopeDataIteratorPtr before,
                               EnvelopeDataIteratorPtr after) override;
    float Valore_offline(const TimeUnitMulti& time, EnvelopeDataIteratorPtr before,
                         EnvelopeDataIteratorPtr after) override;
    EnvelopeDataIteratorPtr LowerBound(const TimeUnitMulti& time) override;
    EnvelopeDataIteratorPtr UpperBound(const TimeUnitMulti& time) override;
    vol_evol_data* GetNodeData(const TimeUnitMulti& time) override;
    EnvelopeDataIteratorPtr Find(const TimeUnitMulti& time) override;
    EnvelopeDataIteratorPtr FindLast() override;
    TimeUnitSpanMulti GetDraggingLimit() const override;
    bool IsPan() const override;
    EnvelopeDataIteratorPtr GetIterator() override;
    bool SelectedNodesHaveInterpolationMode(EnveloperIntepolation kind) const override;
    void SetDefaultInterpolationMode(EnveloperIntepolation kind, bool applyToAll) override;
    bool OnlyOneNodeSelected() const override;
    bool cancella_selected() override;
    void DeleteNodeNear(const TimeUnitMulti& time) override;
    std::unique_ptr<EnvelopeDataContainerBase> Clone() const override;
    std::unique_ptr<EnvelopeDataContainerBase> Factory() const override;

private:
    int Key(const TimeUnitMulti& time) const;
    long long Key64(const TimeUnitMulti& time) const;
    EnvelopeDataIteratorPtr At(std::size_t index);

    std::unique_ptr<vol_evol> owned_;
    vol_evol* envelope_;
    std::int32_t mode_;
    TimeUnitMulti draggingLimit_ = TimeUnitMulti::Invalid;
};
