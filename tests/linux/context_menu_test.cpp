// A page's context menu offers nothing that opens a new window.
#include <gtest/gtest.h>

#include <vector>

#include "internal.h"

namespace norvo::gtk {
namespace {

TEST(ContextMenu, NewWindowEntriesGoTheRestStay) {
  const std::vector<WebKitContextMenuAction> offered{
      WEBKIT_CONTEXT_MENU_ACTION_OPEN_LINK,           WEBKIT_CONTEXT_MENU_ACTION_OPEN_LINK_IN_NEW_WINDOW,
      WEBKIT_CONTEXT_MENU_ACTION_DOWNLOAD_LINK_TO_DISK, WEBKIT_CONTEXT_MENU_ACTION_COPY_LINK_TO_CLIPBOARD,
      WEBKIT_CONTEXT_MENU_ACTION_OPEN_IMAGE_IN_NEW_WINDOW, WEBKIT_CONTEXT_MENU_ACTION_COPY_IMAGE_TO_CLIPBOARD,
      WEBKIT_CONTEXT_MENU_ACTION_OPEN_FRAME_IN_NEW_WINDOW, WEBKIT_CONTEXT_MENU_ACTION_OPEN_VIDEO_IN_NEW_WINDOW,
      WEBKIT_CONTEXT_MENU_ACTION_OPEN_AUDIO_IN_NEW_WINDOW, WEBKIT_CONTEXT_MENU_ACTION_RELOAD,
  };
  WebKitContextMenu* menu = webkit_context_menu_new();
  for (const auto action : offered) {
    webkit_context_menu_append(menu, webkit_context_menu_item_new_from_stock_action(action));
  }
  drop_new_window_items(menu);
  std::vector<WebKitContextMenuAction> left;
  for (GList* item = webkit_context_menu_get_items(menu); item; item = item->next) {
    left.push_back(webkit_context_menu_item_get_stock_action(static_cast<WebKitContextMenuItem*>(item->data)));
  }
  EXPECT_EQ(left, (std::vector<WebKitContextMenuAction>{
                      WEBKIT_CONTEXT_MENU_ACTION_OPEN_LINK, WEBKIT_CONTEXT_MENU_ACTION_DOWNLOAD_LINK_TO_DISK,
                      WEBKIT_CONTEXT_MENU_ACTION_COPY_LINK_TO_CLIPBOARD,
                      WEBKIT_CONTEXT_MENU_ACTION_COPY_IMAGE_TO_CLIPBOARD, WEBKIT_CONTEXT_MENU_ACTION_RELOAD}));
  g_object_unref(menu);
}

}  // namespace
}  // namespace norvo::gtk
