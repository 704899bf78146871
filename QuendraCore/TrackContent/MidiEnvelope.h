#pragma once

// A run of MIDI events (one kind, and for controllers one number) seen
// through the envelope node interface: each event is a node at its position
// in ticks, its node data the event's. Controller lanes edit through it and
// playback cooks controller runs through it.

#include "QuendraCore/TimeBase/EnvelopeContainer.h"
#include "QuendraCore/TrackContent/MidiEvents.h"

#include <memory>

class EnvelopeDataContainerMidilist : public EnvelopeDataContainerBase {
public:
    // Owns a new empty list.
    EnvelopeDataContainerMidilist();
    // A view of `list`, or with `copy` an owned list of clones of the run.
    EnvelopeDataContainerMidilist(MidiList* list, MidiEvent::EventType kind, int key, bool copy);
    EnvelopeDataContainerMidilist(const EnvelopeDataContainerMidilist& other);
    EnvelopeDataContainerMidilist& operator=(const EnvelopeDataContainerMidilist& other);
    ~EnvelopeDataContainerMidilist() override;

    bool NotEmpty() const override;
    bool AnySelected() const override;
    bool NodeExists(const TimeUnitMulti& time) const override;
    void SetNodeCurve(const TimeUnitMulti&, EnveloperIntepolation) override {}
    void EraseNode(const TimeUnitMulti& time) override;
    void AddNode(const TimeUnitMulti& time, const vol_evol_data& data, bool inOrder,
                 bool onlyAfterLast) override {
        AddNodeEvent(time, data, inOrder, onlyAfterLast);
    }
    void AddNode(const TimeUnitMulti& time, float value, bool inOrder, bool onlyAfterLast) override;
    void SelectNode(const TimeUnitMulti& time, bool select) override;
    void ClearSelection() override { list_->ClearSelection(); }
    void Select(const TimeUnitMulti& from, const TimeUnitMulti& to) override;
    void SetDraggingUpperLimit(const TimeUnitMulti& time) override;
    bool ContainsNode(const TimeUnitMulti& time) const override { return NodeExists(time); }
    void Clear(bool) override;
    float GetInterpolatedValue(const TimeUnitMulti& time, EnvelopeDataIteratorPtr before,
                               EnvelopeDataIteratorPtr after) override;
    float Valore_offline(const TimeUnitMulti& time, EnvelopeDataIteratorPtr before,
                         EnvelopeDataIteratorPtr after) override;
    EnvelopeDataIteratorPtr LowerBound(const TimeUnitMulti& time) override;
    EnvelopeDataIteratorPtr UpperBound(const TimeUnitMulti& time) override;
    vol_evol_data* GetNodeData(const TimeUnitMulti& time) override;
    EnvelopeDataIteratorPtr Find(const TimeUnitMulti& time) override;
    EnvelopeDataIteratorPtr FindLast() override;
    TimeUnitSpanMulti GetDraggingLimit() const override { return draggingLimit_; }
    bool IsPan() const override { return false; }
    EnvelopeDataIteratorPtr GetIterator() override;
    bool SelectedNodesHaveInterpolationMode(EnveloperIntepolation mode) const override;
    void SetDefaultInterpolationMode(EnveloperIntepolation mode, bool applyToAll) override;
    bool OnlyOneNodeSelected() const override { return GetNumSelectedNodes() == 1; }
    bool cancella_selected() override;
    void DeleteNodeNear(const TimeUnitMulti&) override {}
    std::unique_ptr<EnvelopeDataContainerBase> Clone() const override;
    std::unique_ptr<EnvelopeDataContainerBase> Factory() const override;

    // The event made (or already at the time), or null when none was added.
    MidiEvent* AddNodeEvent(const TimeUnitMulti& time, const vol_evol_data& data, bool inOrder,
                            bool onlyAfterLast);
    MidiEvent* GetEventFromPosition(const TimeUnitMulti& time) const;
    int GetNumSelectedNodes() const;
    // The container owns a new list holding one node of `value` at `ticks`.
    void CreateDummyMidilist(float value, long long ticks);
    // Appends clones of the run to another list, which is then sorted.
    void TransferMidilist(MidiList* destination) const;
    MidiList* GetList() const { return list_; }
    MidiEvent::EventType GetKind() const { return kind_; }
    int GetKey() const { return key_; }
    bool Matches(const MidiEvent& event) const;

private:
    bool owns_ = true;
    MidiList* list_ = nullptr;
    MidiEvent::EventType kind_ = MidiEvent::Controller;
    int key_ = 0;
    EnveloperIntepolation defaultMode_ = EnveloperIntepolation::log;
    TimeUnitSpanMulti draggingLimit_{TimeUnitMulti(TimeUnitMulti::Ticks, 0), TimeUnitMulti::MaxTime, false};
};
