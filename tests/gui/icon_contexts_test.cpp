// The icon's texture belongs to its context: a context made after another has ended (often at
// the same address, as a plug-in's editor opened again would be) makes its own.
#include <gtest/gtest.h>

#include <imgui.h>

#include <cstdint>

#include "tessaline/live/gui/gui.hpp"
#include "tessaline/live/gui/widgets.hpp"

namespace {

using namespace tessaline::live::gui;

ImTextureID texture_of(std::uintptr_t n) { return reinterpret_cast<ImTextureID>(n); }

TEST(IconTexture, AnEndedContextsTextureIsNotGivenToTheNext) {
  for (std::uintptr_t n = 1; n <= 3; ++n) {
    ImGuiContext* context = ImGui::CreateContext();
    int made = 0;
    Backend backend;
    backend.texture = [&](int, int, const unsigned char*) {
      ++made;
      return texture_of(n);
    };
    ImGui::GetIO().UserData = &backend;
    EXPECT_EQ(icon(), texture_of(n)) << "context " << n;
    EXPECT_EQ(icon(), texture_of(n)) << "context " << n;
    EXPECT_EQ(made, 1) << "context " << n;
    ImGui::GetIO().UserData = nullptr;
    ImGui::DestroyContext(context);
  }
}

}  // namespace
