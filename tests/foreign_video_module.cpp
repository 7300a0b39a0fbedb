// Stand-ins for a video module that is not the programs' own, which they
// must refuse before calling anything in it: its entry says interface 1,
// as the real one does, but lays the interface out otherwise (no
// functions where the programs look for them), so a program that called
// it would crash. One has an identity of another build, the other none at
// all (as modules made before identities were).
struct Other_layout {
    int interface;
    const void* nothing[2];
};

#ifdef FOREIGN_WRONG_IDENTITY
struct Identity {
    char text[256];
};
extern "C" __attribute__((visibility("default")))
const Identity kob_video_module_identity = {"kob-video 2.0 0000000000000000 interface 1 module 16:8,8"};
#endif

extern "C" __attribute__((visibility("default"))) const Other_layout* kob_video_module() {
    static const Other_layout module = {1, {nullptr, nullptr}};
    return &module;
}
