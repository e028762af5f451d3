// A loadable library without plugMain: the host must refuse it cleanly.
#if defined(_WIN32)
#define QEL_EXPORT extern "C" __declspec(dllexport)
#else
#define QEL_EXPORT extern "C" __attribute__((visibility("default")))
#endif

QEL_EXPORT int qelNotAPlugin() {
    return 1;
}
