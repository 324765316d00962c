#pragma once
// The About box the agent and the notification-area monitor share: the
// program's release date with its path, its version, the interface
// language, and the computer's physical memory and memory load, over a
// corner and a header picture. Each program brings its own template and
// resource numbers (AboutBoxLayout) and its own values.

#include <string>

#include <QPixmap>

#include "platform/resource_dialog.h"

struct AboutBoxLayout {
  platform::UINT templateId;
  int releaseControl, versionControl, languageControl;
  int memoryControl, loadControl;
  platform::UINT memoryText;  // the unit after the memory figure
  platform::UINT cornerBitmap, headerBitmap;
  int nothingCommand;  // a button that is enabled and does nothing
};

class CAboutBox : public platform::ResourceDialog {
 public:
  CAboutBox(const AboutBoxLayout& layout, std::string releaseDate, std::string version, std::string language,
            QWidget* parent = nullptr);
  // Builds the box's texts (the modal run does it itself).
  void InitWindow() { OnInitDialog(); }

  std::string ReleaseText() const { return m_strRelease; }
  std::string VersionText() const { return m_strVersion; }
  std::string LanguageText() const { return m_strLanguage; }

 protected:
  bool OnInitDialog() override;
  void paintEvent(QPaintEvent* event) override;
  // The memory figures are read afresh whenever the box is shown.
  void showEvent(QShowEvent* event) override;

 private:
  void showMemory();

  AboutBoxLayout m_layout;
  std::string m_strReleaseDate;
  std::string m_strRelease;
  std::string m_strVersion;
  std::string m_strLanguage;
  QPixmap m_corner;
  QPixmap m_header;
};
