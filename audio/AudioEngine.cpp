#include "audio/AudioEngine.h"

TAudioEngineModule::TAudioEngineModule() : context_(std::make_unique<SGDynSigContext>()) {}

TAudioEngineModule::~TAudioEngineModule() = default;
