#pragma once
// Whether the calling thread is the program's GUI thread (true also in a
// program without an application object). Cursors and screens belong there.
namespace deskfoundation_detail {
bool OnGuiThread();
}
