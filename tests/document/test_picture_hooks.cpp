// How the document treats a picture hook that copies, keeps, refuses or misreports the planes.
// This test binary brings its own hooks in place of the console ones.
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>

#include <gtest/gtest.h>

#include "document/bitmap_hooks.h"
#include "document/qdx_document.h"
#include "document/qdx_graphics.h"
#include "document/qdx_node.h"
#include "support/qdx_builder.h"
#include "support/test_support.h"

using namespace std::string_literals;

namespace {

enum class HookMode { keep, copy, refuse, copy_but_keep_pointer };

HookMode mode = HookMode::keep;
int fixed = 0;
int released = 0;
void *last_planes = nullptr;

// A device block like the viewer's: a copy of the planes and the pointer it replaced.
struct DeviceBlock {
    void *replaced;
    unsigned char pixels[8];
};

}  // namespace

int W_Fix_Bitmap(void **data, int width, int height, int planes)
{
    ++fixed;
    last_planes = *data;
    switch (mode) {
    case HookMode::keep:
        return 1;
    case HookMode::copy: {
        auto *block = static_cast<DeviceBlock *>(malloc(sizeof(DeviceBlock)));
        block->replaced = *data;
        memcpy(block->pixels, *data, sizeof block->pixels);
        *data = block;
        return 0;
    }
    case HookMode::refuse:
        *data = nullptr;
        return 0;
    case HookMode::copy_but_keep_pointer:
        return 0;
    }
    return 1;
}

void W_Release_Bitmap(void **data, int width, int height, int planes)
{
    ++released;
    if (mode == HookMode::copy) {
        auto *block = static_cast<DeviceBlock *>(*data);
        *data = block->replaced;
        free(block);
    }
}

namespace {

struct Loaded {
    std::unique_ptr<OpenedQdx> q;
    LoadedNode *node = nullptr;
    ~Loaded() { qdx_node_free(node); }
};

void load(Loaded &loaded, HookMode how)
{
    mode = how;
    fixed = released = 0;
    QdxBuilder b;
    b.add_page("Main", qb_image(1, 1, 0, false) + "x\0"s);
    b.add_image("pic", qb_image_data(16, 4, 1, 1, 0, "ABCDEFGH"));
    loaded.q = std::make_unique<OpenedQdx>(test_temp_dir() + "/h.qdx", b.build());
    ASSERT_EQ(loaded.q->status, QDX_OPEN_OK);
    qdx_cache_create(loaded.q->doc);
    loaded.node = qdx_node_load(loaded.q->doc, 0);
    ASSERT_NE(loaded.node, nullptr);
    ASSERT_EQ(qdx_node_load_graphics(loaded.q->doc, loaded.node), 1);
    EXPECT_EQ(fixed, 1);
}

ImageData *cached_picture(Loaded &loaded) { return static_cast<ImageData *>(qdx_cache_get(loaded.q->doc, 1)); }

TEST(PictureHooks, AHookThatKeepsThePlanesPointsIntoTheDocumentsBlock)
{
    Loaded loaded;
    load(loaded, HookMode::keep);
    ImageData *image = cached_picture(loaded);
    ASSERT_NE(image, nullptr);
    EXPECT_EQ(image->data, last_planes);
    EXPECT_EQ(memcmp(image->data, "ABCDEFGH", 8), 0);
    qdx_cache_destroy(loaded.q->doc);
    EXPECT_EQ(released, 1);
}

TEST(PictureHooks, AHookThatCopiesGetsItsBlockBackAndThePlanesAreGone)
{
    Loaded loaded;
    load(loaded, HookMode::copy);
    ImageData *image = cached_picture(loaded);
    ASSERT_NE(image, nullptr);
    EXPECT_EQ(image->planes_block, nullptr);
    auto *block = static_cast<DeviceBlock *>(image->data);
    EXPECT_EQ(memcmp(block->pixels, "ABCDEFGH", 8), 0);
    // Dropping the picture hands the block back to the hook; nothing keeps the old planes.
    qdx_cache_set(loaded.q->doc, 0, loaded.node);
    loaded.node = nullptr;
    qdx_cache_drop_images(loaded.q->doc, 1);
    EXPECT_EQ(released, 1);
    EXPECT_EQ(fixed, 2);  // the rebuilt graphics fixed a fresh copy
    qdx_cache_destroy(loaded.q->doc);
    EXPECT_EQ(released, 2);
}

TEST(PictureHooks, AHookThatRefusesDropsThePicture)
{
    Loaded loaded;
    load(loaded, HookMode::refuse);
    EXPECT_EQ(cached_picture(loaded), nullptr);
    ASSERT_NE(loaded.node->graphics, nullptr);
    EXPECT_EQ(loaded.node->graphics->pixel_width, 16);  // the object keeps its sizes
    EXPECT_EQ(released, 0);
}

TEST(PictureHooks, AHookThatClaimsACopyButKeepsThePointerKeepsThePlanesAlive)
{
    Loaded loaded;
    load(loaded, HookMode::copy_but_keep_pointer);
    ImageData *image = cached_picture(loaded);
    ASSERT_NE(image, nullptr);
    ASSERT_EQ(image->data, last_planes);
    EXPECT_NE(image->planes_block, nullptr);
    EXPECT_EQ(memcmp(image->data, "ABCDEFGH", 8), 0);  // still readable, not freed
}

}  // namespace
