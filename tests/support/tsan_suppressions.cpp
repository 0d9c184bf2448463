// Suppressions ThreadSanitizer reads at start-up when the tests are built with it; in other
// builds the function is simply never called.
//
// PortAudio stays initialised until the process ends (audio/portaudiodevice.cpp says why),
// so the threads of its JACK client are still running when a test program exits, which
// ThreadSanitizer reports as leaked threads. Only threads created inside libjack match.
extern "C" const char* __tsan_default_suppressions() { return "thread:libjack.so.0\n"; }
