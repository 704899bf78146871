#include "QuendraCore/PluginCore/PluginInstanceWithProcessor.h"

#include <algorithm>

template <typename T>
void ProcessorBase<T>::Init(PluginInstanceWithProcessor& owner, long maxFrames) {
    owner_ = &owner;
    inputs_ = std::max(owner.GetPhysicalInputsCount(), 0);
    outputs_ = std::max(owner.GetPhysicalOutputsCount(false), 0);
    capacity_ = std::max<long>(maxFrames, 1);
    const int total = std::max({inputs_, outputs_ + (outputs_ & 1), 2});
    pointers_.assign(static_cast<std::size_t>(total), nullptr);
    const int scratch = std::min(std::max(outputs_, 2), kMaxScratchBuffers);
    scratch_.assign(static_cast<std::size_t>(scratch), std::vector<T>(static_cast<std::size_t>(capacity_)));
    scratchPointers_.resize(scratch_.size());
    spare_.assign(static_cast<std::size_t>(capacity_), T{});
    for (std::size_t i = 0; i < scratch_.size(); ++i) {
        scratchPointers_[i] = scratch_[i].data();
    }
}

template <typename T>
void ProcessorBase<T>::Run(T** p, int frames, int channels) {
    if constexpr (std::is_same_v<T, double>) {
        owner_->DoProcessInternalDouble(p, p, frames);
    } else if (owner_->CanProcessReplacing()) {
        owner_->DoProcessInternalFloat(p, p, frames);
    } else {
        const int outputs = std::min<int>(std::max(outputs_, channels), static_cast<int>(scratch_.size()));
        for (int i = 0; i < outputs; ++i) {
            std::fill_n(scratchPointers_[static_cast<std::size_t>(i)], frames, T{});
        }
        owner_->DoProcessInternalNonReplacing(p, scratchPointers_.data(), frames);
        for (int i = 0; i < std::min(outputs, channels); ++i) {
            if (p[i] != nullptr) {
                std::copy_n(scratchPointers_[static_cast<std::size_t>(i)], frames, p[i]);
            }
        }
    }
}

template <typename T>
void ProcessorBase<T>::ProcessInternalStereo(T** p, int frames) {
    PluginInstance::AmplifyNonInterleaved(p, frames, owner_->GetPreGain(), 2);
    // A plug-in with one input hears both channels' average and its output
    // goes to both.
    const bool fold = inputs_ == 1 && !owner_->Bypass();
    if (fold) {
        for (int i = 0; i < frames; ++i) {
            p[0][i] = (p[0][i] + p[1][i]) * T(0.5);
        }
    }
    Run(p, frames, 2);
    if (fold) {
        std::copy_n(p[0], frames, p[1]);
    }
    PluginInstance::AmplifyNonInterleaved(p, frames, owner_->GetPostGain(), 2);
}

template <typename T>
void ProcessorBase<T>::ProcessInternalMono(T** p, int frames) {
    PluginInstance::AmplifyNonInterleaved(p, frames, owner_->GetPreGain(), 1);
    Run(p, frames, 1);
    PluginInstance::AmplifyNonInterleaved(p, frames, owner_->GetPostGain(), 1);
}

template <typename T>
int ProcessorBase<T>::DoProcess(T** channels, int frames, int stereo) {
    if (owner_ == nullptr || frames <= 0 || frames > capacity_) {
        return 1;
    }
    const int main = stereo != 0 ? 2 : 1;
    pointers_[0] = channels[0];
    // A spare buffer stands for the second input of a stereo plug-in on a
    // mono channel; its output there is dropped.
    pointers_[1] = stereo != 0 ? channels[1] : spare_.data();
    if (stereo == 0) {
        std::fill_n(pointers_[1], frames, T{});
    }
    if (main == 2) {
        ProcessInternalStereo(pointers_.data(), frames);
    } else {
        ProcessInternalMono(pointers_.data(), frames);
    }
    return 1;
}

template class ProcessorBase<float>;
template class ProcessorBase<double>;

void PluginInstanceWithProcessor::InitProcessor(long maxFrames) {
    if (GetBitDepth() == 32) {
        floatProcessor_.Init(*this, maxFrames);
    } else {
        doubleProcessor_.Init(*this, maxFrames);
    }
}

int PluginInstanceWithProcessor::ProcessWorker(BuffersPointersTypeAll* block, int frames, int stereo,
                                               Channel*) {
    if (block->channels == nullptr) {
        return 1;
    }
    if (GetBitDepth() == 32) {
        return floatProcessor_.DoProcess(reinterpret_cast<float**>(const_cast<void**>(block->channels)),
                                         frames, stereo);
    }
    return doubleProcessor_.DoProcess(reinterpret_cast<double**>(const_cast<void**>(block->channels)), frames,
                                      stereo);
}
