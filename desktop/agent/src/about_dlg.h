#pragma once
// CAboutDlg (template 200): the agent's release and version, the interface
// language, and the computer's physical memory and memory load, over two
// pictures.

#include <QPixmap>

#include <string>

#include "platform/resource_dialog.h"

class CAboutDlg : public platform::ResourceDialog {
 public:
  static constexpr platform::UINT kTemplateId = 200;

  explicit CAboutDlg(QWidget* parent = nullptr);
  // Builds the box's texts (the modal run does it itself).
  void InitWindow() { OnInitDialog(); }

  // The texts of controls 3021 (release), 3022 (version) and 3023 (language).
  std::string ReleaseText() const { return m_strRelease; }
  std::string VersionText() const { return m_strVersion; }
  std::string LanguageText() const { return m_strLanguage; }

  // "523,776 <text 700>" for 536,346,624 bytes; "<load>% " for the load.
  static std::string MemoryText(uint64_t totalBytes);
  static std::string LoadText(unsigned percent);

 protected:
  bool OnInitDialog() override;
  void paintEvent(QPaintEvent* event) override;
  // The memory figures are read afresh whenever the box is shown.
  void showEvent(QShowEvent* event) override;

 private:
  void showMemory();

  std::string m_strRelease;
  std::string m_strVersion;
  std::string m_strLanguage;
  QPixmap m_corner;
  QPixmap m_header;
};
