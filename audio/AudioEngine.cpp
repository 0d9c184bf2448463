#include "audio/AudioEngine.h"

#include "framework/contraption.h"

TAudioEngineModule::TAudioEngineModule() : context_(std::make_unique<SGDynSigContext>()) {}

TAudioEngineModule::~TAudioEngineModule() = default;

bool TAudioEngineModule::ConnectPipes(TWeavingContraption* source, int outlet, TWeavingContraption* destination,
                                      int inlet) {
    if (!source || !destination) return false;
    std::lock_guard<TAudioEngineModule> lock(*this);
    return context_->Connect(source->Processor(), outlet, destination->Processor(), inlet, true);
}

void TAudioEngineModule::DisconnectPipes(TWeavingContraption* source, int outlet, TWeavingContraption* destination,
                                         int inlet) {
    if (!source || !destination) return;
    std::lock_guard<TAudioEngineModule> lock(*this);
    context_->Disconnect(source->Processor(), outlet, destination->Processor(), inlet);
}
