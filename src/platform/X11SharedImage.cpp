#include "platform/X11SharedImage.h"

#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XShm.h>
#include <sys/ipc.h>
#include <sys/mman.h>
#include <sys/shm.h>

#include "platform/X11ErrorTrap.h"

namespace velra::x11 {

struct SharedImageReader::Segment {
    XShmSegmentInfo info{};
    std::size_t size = 0;
};

SharedImageReader::SharedImageReader(Display* display) : display_(display) {
    usable_ = display_ && XShmQueryExtension(display_);
}

SharedImageReader::~SharedImageReader() { release(); }

void SharedImageReader::release() {
    if (!segment_) return;
    XShmDetach(display_, &segment_->info);
    XSync(display_, False);
    shmdt(segment_->info.shmaddr);
    segment_.reset();
}

bool SharedImageReader::reserve(std::size_t bytes) {
    if (!usable_ || bytes == 0) return false;
    if (segment_ && segment_->size >= bytes) return true;
    release();
    auto segment = std::make_unique<Segment>();
    segment->info.shmid = shmget(IPC_PRIVATE, bytes, IPC_CREAT | 0600);
    if (segment->info.shmid < 0) return false;
    segment->info.shmaddr = static_cast<char*>(shmat(segment->info.shmid, nullptr, 0));
    if (segment->info.shmaddr == reinterpret_cast<char*>(-1)) {
        shmctl(segment->info.shmid, IPC_RMID, nullptr);
        return false;
    }
    segment->info.readOnly = False;
    bool attached = false;
    {
        ErrorTrap trap(display_);
        attached = XShmAttach(display_, &segment->info) && !trap.failed();
    }
    // Marked for removal now: the segment goes away with the last detach, even after a crash.
    shmctl(segment->info.shmid, IPC_RMID, nullptr);
    if (!attached) {
        shmdt(segment->info.shmaddr);
        usable_ = false;  // a server that cannot share memory with us never will
        return false;
    }
    segment->size = bytes;
    // Fault the whole segment in with one call instead of a page at a time during the first read
    // (a kernel that does not know the flag leaves that to the read).
#ifdef MADV_POPULATE_WRITE
    madvise(segment->info.shmaddr, bytes, MADV_POPULATE_WRITE);
#endif
    segment_ = std::move(segment);
    return true;
}

bool SharedImageReader::read(unsigned long drawable, void* visual, int depth, int x, int y, int width, int height,
                             const std::function<void(const _XImage*)>& use) {
    if (!usable_ || width <= 0 || height <= 0) return false;
    XImage* image = XShmCreateImage(display_, static_cast<Visual*>(visual), static_cast<unsigned>(depth), ZPixmap,
                                    nullptr, nullptr, static_cast<unsigned>(width), static_cast<unsigned>(height));
    if (!image) return false;
    bool ok = reserve(static_cast<std::size_t>(image->bytes_per_line) * static_cast<std::size_t>(height));
    if (ok) {
        image->data = segment_->info.shmaddr;
        image->obdata = reinterpret_cast<char*>(&segment_->info);
        ErrorTrap trap(display_);
        ok = XShmGetImage(display_, drawable, image, x, y, AllPlanes) && !trap.failed();
    }
    if (ok) use(image);
    image->data = nullptr;  // the segment stays ours
    XDestroyImage(image);
    return ok;
}

}  // namespace velra::x11
