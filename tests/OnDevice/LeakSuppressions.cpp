// ONNX Runtime keeps what it learns of the processor at load for the life of
// the process; LeakSanitizer would report it at exit.
extern "C" const char* __lsan_default_suppressions() { return "leak:libonnxruntime.so\n"; }
