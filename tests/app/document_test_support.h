// A document over the headless view in a temporary directory, test-only kinds
// with text properties and a single instance, and builders of document text.
#pragma once

#include <gtest/gtest.h>

#include <sstream>
#include <string>

#include "app/document.h"
#include "app/headlessview.h"
#include "framework/soundfilepaths.h"
#include "app_test_support.h"
#include "audio/AudioEngine.h"
#include "framework/contraption.h"

// A processor with one property of every kind a document must carry.
class DocTestProcessor : public SGSignalProcessor {
public:
    explicit DocTestProcessor(SGDynSigContext* context) : SGSignalProcessor(context, 2, 2) {
        SetOutletSignal(0, a_);
        SetOutletSignal(1, b_);
    }
    void Process() override {}
    void RegisterPropertyInfo() override {
        // The table is static, so all instances share one table filled on the first call, while
        // each instance still binds its own properties. The registration order is the order of
        // values in a document's property list: Text first, then Level, as the quoted-names test
        // shows with { "", 0.25 }.
        static SGPropertyList::Info info;
        if (!info.Initialised()) {
            info.Register(this, Text, "Text");
            info.Register(this, Level, "Level");
            info.Register(this, Steps, "Steps");
            info.Register(this, On, "On");
            info.Register(this, Span, "Span");
            info.Register(this, Pattern, "Pattern");
            info.SetInitialised();
        }
        BindProperties(info);
    }
    SGCStringProperty Text;
    SGDoubleProperty Level{0.5};
    SGIntProperty Steps{16};
    SGBoolProperty On{false};
    SGRangeProperty Span{0.25f, 0.75f};
    SG8CharsProperty Pattern;

private:
    SGSignal a_, b_;
};

class DocTestSingleMaker : public TContraptionMaker {
public:
    DocTestSingleMaker() : TContraptionMaker("DocTestSingle", "I/O", true, true) {}
    TWeavingContraption* CreateContraption(TContraptionHost* owner, const std::string& name) override {
        if (SingleInstanceContraption()) return nullptr;  // a second one is refused
        // Properties must be registered before the processor is wrapped, because the binding
        // happens inside RegisterPropertyInfo.
        auto* p = new DocTestProcessor(nullptr);
        p->RegisterPropertyInfo();
        return new TWeavingContraption(owner, this, p, name, true);
    }
};

inline void RegisterDocumentTestKinds() {
    TContraptionFactory& f = TContraptionFactory::Instance();
    // The factory is one process-wide instance and every fixture calls this, so only the first
    // call may register the kinds.
    if (f.FindMaker("DocTest")) return;
    f.AddMaker(std::make_unique<TMakerTemplate<DocTestProcessor>>("DocTest", "Effects"));
    f.AddMaker(std::make_unique<DocTestSingleMaker>());
}

// "{ {  }, ... {  } }": twenty empty preset slots.
inline std::string EmptyPresets() {
    std::string s = "{ ";
    for (int i = 0; i < 20; ++i) s += i ? ", {  }" : "{  }";
    return s + " }";
}

// One contraption line as the writer makes it, with LF.
inline std::string ContraptionLine(const std::string& kind, const std::string& name, const std::string& properties,
                                   int x = 0, int y = 0, char editor = 'F', int top = 0, int left = 0) {
    // For example, kind S2Buss, name B, properties "{  }" and the default arguments give a tab-led
    // line that ends in "{ }{ 0 0 F Z Z 0 0 Z Z Z Z  }", then a tab and LF; passing 'T' as editor
    // marks an open editor.
    return "\t" + kind + "\t" + name + "\t" + properties + "\t" + EmptyPresets() + "{ }{ " + std::to_string(x) + " " +
           std::to_string(y) + " " + editor + " Z Z " + std::to_string(top) + " " + std::to_string(left) +
           " Z Z Z Z  }\t\n";
}

inline std::string DocumentHead(int tempo = 120, int width = 300, int patcher = 1, int properties = 1) {
    // With the defaults this gives ".twp 0.5", a tempo section holding 120 and a visual1 section
    // holding 300, 1 and 1, with one value on each tab-led line.
    return ".twp 0.5\ntempo:\n\t" + std::to_string(tempo) + "\nvisual1:\n\t" + std::to_string(width) + "\n\t" +
           std::to_string(patcher) + "\n\t" + std::to_string(properties) + "\n";
}

class DocumentTest : public testing::Test {
protected:
    DocumentTest() { RegisterDocumentTestKinds(); }

    // Writes the text to a file in the temporary directory and opens it.
    bool OpenText(const std::string& text, const std::string& name = "doc.twp") {
        // Going through a real file tests Open as the program calls it, not only the stream
        // reader.
        WriteFile(dir / name, text);
        return document.Open(dir / name);
    }
    std::string Written() {
        std::ostringstream out;
        document.WriteDocument(out);
        return out.str();
    }
    std::vector<std::string> NodeNames() const {
        std::vector<std::string> names;
        for (int i = 0; i < view.NodeCount(); ++i) names.push_back(view.NodeContraption(i)->Name());
        return names;
    }
    // "Source:outlet>Destination:inlet" for every wire, in order.
    std::vector<std::string> WireNames() const {
        std::vector<std::string> wires;
        for (int i = 0; i < view.ConnectionCount(); ++i) {
            // Wire ends are node indices in the view; turning them into names makes a mismatch
            // readable.
            const TDocumentWire w = view.Connection(i);
            wires.push_back(view.NodeContraption(w.sourceNode)->Name() + ":" + std::to_string(w.outlet) + ">" +
                            view.NodeContraption(w.destinationNode)->Name() + ":" + std::to_string(w.inlet));
        }
        return wires;
    }

    // Members are built in this order and destroyed in reverse. The view needs the engine and
    // messages, and the document needs the engine, view and paths, so those members must stay
    // declared before them.
    TempDir dir;
    TAudioEngineModule engine;
    std::ostringstream messages;
    TSoundFilePaths paths;
    THeadlessDocumentView view{engine, &messages};
    QWDocument document{engine, view, &paths};
};
