// Base of every contraption's processing object.
#pragma once

#include "engine/sgdynsig.h"
#include "engine/sgproperty.h"

// Contract of a concrete processor:
//  - the constructor builds the pipe with its inlet and outlet counts, its
//    property members with their defaults (born changed), its own signals, and
//    publishes them with SetOutletSignal; it allocates everything it will need;
//  - its maker calls RegisterPropertyInfo right after construction;
//  - Process runs on the audio thread once per block: it takes the changed marks
//    it needs at block start, never allocates, locks or throws;
//  - PropertiesChanged runs on the user-interface thread for work that must not
//    run on the audio thread (opening files).
class SGSignalProcessor : public SGDynSigPipe {
public:
    SGSignalProcessor(SGDynSigContext* context, int inletCount, int outletCount)
        : SGDynSigPipe(context, inletCount, outletCount) {}

    virtual void PropertiesChanged() {}
    // Binds the instance to its class's registry, filling the registry on the
    // first call for the class. The base binds to the empty registry.
    virtual void RegisterPropertyInfo() { properties_.Bind(this, &SGPropertyList::EmptyInfo()); }

    const SGPropertyList& Properties() const { return properties_; }

protected:
    void BindProperties(const SGPropertyList::Info& info) { properties_.Bind(this, &info); }

private:
    SGPropertyList properties_;
};

// The usual shape of RegisterPropertyInfo:
//
//   void QWRingAM::RegisterPropertyInfo() {
//       static SGPropertyList::Info info;
//       if (!info.Initialised()) {
//           info.Register(this, Frequency, "Frequency");
//           info.Register(this, AM, "AM", "false - Ring, true - AM");
//           info.SetInitialised();
//       }
//       BindProperties(info);
//   }
