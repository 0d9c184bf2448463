// Suppressions ThreadSanitizer reads at start-up when the tests are built with it; in other
// builds the function is simply never called.
//
// PortAudio stays initialised until the process ends (audio/portaudiodevice.cpp says why),
// so the threads of its JACK client are still running when a test program exits, which
// ThreadSanitizer reports as leaked threads. Only threads created inside libjack match.
//
// libjack's lock-free ring buffers (RtMidi's JACK ports pass messages through them between
// their callers and the JACK thread) order their reads and writes with memory barriers of
// libjack's own, which an uninstrumented library cannot show ThreadSanitizer: only races
// inside libjack match.
extern "C" const char* __tsan_default_suppressions() { return "thread:libjack.so.0\nrace:libjack.so.0\n"; }
