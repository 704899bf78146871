#pragma once

// The processing wrapper of the formats that run the plug-in on host-side
// channel-pointer arrays (VST 2, VST 3, CLAP): one processor per precision,
// sized when processing is initialised, applying the gains, folding stereo
// into a one-input plug-in and running it in place or through scratch
// outputs. Nothing here allocates per block.

#include "QuendraCore/PluginCore/PluginInstance.h"

#include <vector>

class PluginInstanceWithProcessor;

template <typename T>
class ProcessorBase {
public:
    // Scratch outputs beyond this are not kept.
    static constexpr int kMaxScratchBuffers = 128;

    // Reads the plug-in's channel counts and sizes every buffer for maxFrames.
    void Init(PluginInstanceWithProcessor& owner, long maxFrames);
    // Processes the block in place; 1 always.
    int DoProcess(T** channels, int frames, int stereo);
    int GetInputs() const { return inputs_; }
    int GetOutputs() const { return outputs_; }

private:
    void ProcessInternalStereo(T** p, int frames);
    void ProcessInternalMono(T** p, int frames);
    // Runs the plug-in over p in place, or through the scratch outputs.
    void Run(T** p, int frames, int channels);

    PluginInstanceWithProcessor* owner_ = nullptr;
    std::vector<T*> pointers_;
    std::vector<std::vector<T>> scratch_;
    std::vector<T*> scratchPointers_;
    // The second input of a stereo plug-in on a mono channel.
    std::vector<T> spare_;
    int inputs_ = 0;
    int outputs_ = 0;
    long capacity_ = 0;
};

class PluginInstanceWithProcessor : public PluginInstance {
public:
    virtual bool CanProcessReplacing() const = 0;
    virtual void DoProcessInternalNonReplacing(float**, float**, int) {}
    virtual void DoProcessInternalFloat(float** in, float** out, int frames) = 0;
    virtual void DoProcessInternalDouble(double** in, double** out, int frames) = 0;
    virtual int GetPhysicalInputsCount() const = 0;
    virtual int GetPhysicalOutputsCount(bool onlyMain) const = 0;
    virtual int GetPhysicalInputBusesCount() const { return 1; }
    virtual int GetPhysicalOutputBusesCount() const { return 1; }
    virtual int GetLastFramesPerBuffer() const = 0;

    ProcessorBase<float>& GetFloatProcessor() { return floatProcessor_; }
    ProcessorBase<double>& GetDoubleProcessor() { return doubleProcessor_; }

protected:
    // Sizes the processor of the negotiated precision.
    void InitProcessor(long maxFrames);
    int ProcessWorker(BuffersPointersTypeAll* block, int frames, int stereo, Channel* channel) override;

private:
    ProcessorBase<float> floatProcessor_;
    ProcessorBase<double> doubleProcessor_;
};
