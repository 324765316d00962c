#pragma once
// configpanel's property sheet with its four pages: products, preferences
// export, the groupware client's extensions, and About.

#include <memory>
#include <string>
#include <vector>

#include <QPixmap>

#include "cpl_framework.h"
#include "deskfoundation/prefs_sub_dlg.h"
#include "platform/resource_dialog.h"

class CHyperLinkStatic;
class QPaintEvent;
class QTabWidget;
class QTreeWidget;
class QTreeWidgetItem;

// The sheet's own template (tab control, OK, Cancel, Apply, Help) and the
// pages' templates.
constexpr platform::UINT IDD_CONFIG_SHEET = 105;
constexpr platform::UINT IDD_PREFS_PAGE = 106;
constexpr platform::UINT IDD_PRODUCTS_PAGE = 107;
constexpr platform::UINT IDD_API_PAGE = 108;
constexpr platform::UINT IDD_ABOUT_PAGE = 109;
constexpr int IDC_SHEET_TAB = 12320;
constexpr int ID_APPLY_NOW = 12321;
constexpr int IDHELP_BUTTON = 9;
constexpr int kSheetPageCount = 4;

// A page: its window is made the first time its tab is shown.
using CPropertyPage = CPrefsSubDlg;

class CProductsPage : public CPropertyPage {
 public:
  CProductsPage();
  ~CProductsPage() override;
  void OnSaveSupportFile();
  // The rows shown (name, version, location).
  struct ProductRow {
    std::string name, version, location;
  };

 protected:
  bool OnInitDialog() override;

 private:
  void SetupColumns();
  void FillProductList();
  int InsertProductRow(std::unique_ptr<ProductRow> row, int position);
  void ClearProductRows();
  std::vector<std::unique_ptr<ProductRow>> m_rows;
};

class CTessalinePage : public CPropertyPage {
 public:
  CTessalinePage();
  void OnExportSettings();

 protected:
  bool OnInitDialog() override;
};

// One node of the extensions tree, built before it is shown.
struct ExtensionTreeNode {
  std::string text;
  int image = 0;
  std::vector<std::unique_ptr<ExtensionTreeNode>> children;
  ExtensionTreeNode* Add(std::string childText, int childImage);
};

class CAPIPage : public CPropertyPage {
 public:
  CAPIPage();
  ~CAPIPage() override;
  static void FillC3POBranch(ExtensionTreeNode* root);
  static void FillThirdPartyBranch(ExtensionTreeNode* root);

 protected:
  bool OnInitDialog() override;

 private:
  void SetupImageLists();
  QTreeWidgetItem* InsertTreeNode(const ExtensionTreeNode* node, QTreeWidgetItem* parent);
  void ClearItemData();
  std::unique_ptr<ExtensionTreeNode> m_c3poRoot;
  std::unique_ptr<ExtensionTreeNode> m_thirdPartyRoot;
  std::vector<QPixmap> m_images;
};

class CAboutPage : public CPropertyPage {
 public:
  CAboutPage();
  void ShowGroupwareInfo();

 protected:
  bool OnInitDialog() override;
  void paintEvent(QPaintEvent* event) override;

 private:
  CHyperLinkStatic* m_pLink = nullptr;
  std::string m_strProgram, m_strVersion, m_strLanguage;
  QPixmap m_bitmap;
};

class CControlPanelSheet : public platform::ResourceDialog, public CAppletSheet {
 public:
  CControlPanelSheet();
  ~CControlPanelSheet() override;
  void Construct(const std::string& caption, QWidget* parent, int startPage) override;
  int DoModal() override { return platform::ResourceDialog::DoModal(); }

  // The page shown now (0 to 3) and its object.
  int GetActiveIndex() const;
  bool SetActivePage(int index);
  CPropertyPage* GetPage(int index);
  int StartPage() const { return m_nStartPage; }

  CTessalinePage m_prefsPage;
  CProductsPage m_productsPage;
  CAPIPage m_apiPage;
  CAboutPage m_aboutPage;

 protected:
  bool OnInitDialog() override;
  void OnOK() override;
  void paintEvent(QPaintEvent* event) override;

 private:
  void ArrangeButtons();
  void ShowPage(int index);
  QTabWidget* m_pTabs = nullptr;
  QPixmap m_bitmap;
  std::string m_strCaption;
  int m_nStartPage = 0;
};
