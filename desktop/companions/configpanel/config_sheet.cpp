// configpanel's property sheet, its About page and the extensions page.

#include "config_sheet.h"

#include <algorithm>

#include <QBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QPainter>
#include <QPushButton>
#include <QTabWidget>
#include <QTreeWidget>

#include "config_app.h"
#include "deskfoundation/desktop_files.h"
#include "deskfoundation/file_version.h"
#include "deskfoundation/hyperlink_static.h"
#include "deskfoundation/language.h"
#include "deskfoundation/masked_bitmap.h"
#include "deskfoundation/message_box.h"
#include "deskfoundation/registry_helpers.h"
#include "deskfoundation/system_info.h"
#include "deskfoundation/text_utils.h"
#include "platform/image_list.h"
#include "platform/resources.h"
#include "platform/text.h"

namespace {

constexpr COLORREF kGreen = 0x0000FF00;
constexpr platform::UINT IDB_SHEET = 130;
constexpr platform::UINT IDB_TREE_IMAGES = 10007;
constexpr platform::UINT IDB_TREE_STATES = 7704;
constexpr platform::UINT IDB_ABOUT = 10008;
constexpr int IDC_API_TREE = 6003;
constexpr int IDC_LINK = 3019;

// Texts of the extensions tree.
constexpr platform::UINT IDS_FILE_VERSION = 136;
constexpr platform::UINT IDS_FILE_FOUND = 137;
constexpr platform::UINT IDS_FILE_NOT_FOUND = 138;
constexpr platform::UINT IDS_C3PO_ROOT = 139;
constexpr platform::UINT IDS_THIRD_PARTY_ROOT = 140;
constexpr platform::UINT IDS_MEMORY_UNIT = 700;

// Positions in the image strip; a node whose index is at or past the number of images gets no
// icon.
enum TreeImage {
  kImageRoot = 0,
  kImageType = 2,
  kImageName = 6,
  kImageServer = 10,
  kImageFound = 12,
  kImageNotFound = 14,
  kImageVersion = 16,
  kImageSubkey = 18,
  kImageValue = 20,
};

// Skips ids that name no QLabel on the page.
void SetLabel(platform::ResourceDialog* page, int id, const std::string& text) {
  if (auto* label = page->GetDlgItemAs<QLabel>(id)) label->setText(QString::fromStdString(text));
}

}  // namespace

// --- Sheet ---------------------------------------------------------------

CControlPanelSheet::CControlPanelSheet()
    : platform::ResourceDialog(IDD_CONFIG_SHEET), m_bitmap(platform::LoadBitmap(IDB_SHEET)) {}

// Detaching keeps Qt from deleting the member page objects along with the tab containers.
CControlPanelSheet::~CControlPanelSheet() {
  // The pages' windows live inside the tabs; they go with the page objects.
  for (int i = 0; i < kSheetPageCount; ++i) {
    if (CPropertyPage* page = GetPage(i)) page->setParent(nullptr);
  }
}

// Only records the settings for OnInitDialog; passing windowFlags() keeps the flags that a plain
// setParent call would reset.
void CControlPanelSheet::Construct(const std::string& caption, QWidget* parent, int startPage) {
  m_strCaption = caption;
  if (parent != nullptr) setParent(parent, windowFlags());
  m_nStartPage = startPage;
}

// Maps a tab index to its page member, in the order OnInitDialog builds the tabs; any other index
// gives null.
CPropertyPage* CControlPanelSheet::GetPage(int index) {
  switch (index) {
    case 0:
      return &m_productsPage;
    case 1:
      return &m_prefsPage;
    case 2:
      return &m_apiPage;
    case 3:
      return &m_aboutPage;
    default:
      return nullptr;
  }
}

int CControlPanelSheet::GetActiveIndex() const { return m_pTabs != nullptr ? m_pTabs->currentIndex() : -1; }

bool CControlPanelSheet::SetActivePage(int index) {
  // setCurrentIndex emits nothing when the index is already current, so ShowPage is called
  // directly to make sure the page exists.
  if (m_pTabs == nullptr || index < 0 || index >= m_pTabs->count()) return false;
  m_pTabs->setCurrentIndex(index);
  ShowPage(index);
  return true;
}

// Makes a page's window the first time its tab is shown, in that tab's container; later calls
// return at once.
void CControlPanelSheet::ShowPage(int index) {
  CPropertyPage* page = GetPage(index);
  if (page == nullptr || m_pTabs == nullptr || page->HasWindow()) return;
  QWidget* container = m_pTabs->widget(index);
  if (!page->Create(page->m_nTemplateID, container)) return;
  container->layout()->addWidget(page);
  page->show();
}

bool CControlPanelSheet::OnInitDialog() {
  platform::ResourceDialog::OnInitDialog();
  setWindowTitle(QString::fromStdString(GetAppTitle()));
  m_pTabs = GetDlgItemAs<QTabWidget>(IDC_SHEET_TAB);
  if (m_pTabs != nullptr) {
    while (m_pTabs->count() > 0) m_pTabs->removeTab(0);
    // One zero-margin container per page; a page without a form gets an empty title.
    for (int i = 0; i < kSheetPageCount; ++i) {
      auto* container = new QWidget;
      auto* layout = new QVBoxLayout(container);
      layout->setContentsMargins(0, 0, 0, 0);
      QString title;
      if (CPropertyPage* page = GetPage(i); page != nullptr && page->Form() != nullptr) {
        title = page->Form()->windowTitle();
      }
      m_pTabs->addTab(container, title);
    }
    // Connected after the tabs exist, so adding the first tab does not create page 0's window.
    QObject::connect(m_pTabs, &QTabWidget::currentChanged, this, [this](int index) { ShowPage(index); });
    // The start page is kept to the pages the sheet has.
    const int start = std::clamp(m_nStartPage, 0, kSheetPageCount - 1);
    // For example, a start page of 6 becomes 3 and -1 becomes 0; ShowPage is called too, because
    // setting an index that is already current emits no signal.
    m_pTabs->setCurrentIndex(start);
    ShowPage(start);
  }
  ArrangeButtons();
  return true;
}

void CControlPanelSheet::ArrangeButtons() {
  // OK takes the Apply button's place and Cancel the Help button's; Apply
  // and Help are hidden and disabled.
  auto* ok = GetDlgItemAs<QPushButton>(1);
  auto* cancel = GetDlgItemAs<QPushButton>(2);
  auto* apply = GetDlgItemAs<QPushButton>(ID_APPLY_NOW);
  auto* help = GetDlgItemAs<QPushButton>(IDHELP_BUTTON);
  // Hides and disables place and moves button into its slot, searching the layout and one level of
  // nested boxes; if either widget is not found, only the hiding happens.
  auto moveInto = [](QPushButton* button, QPushButton* place) {
    if (button == nullptr || place == nullptr) return;
    place->hide();
    place->setEnabled(false);
    auto* layout = qobject_cast<QBoxLayout*>(place->parentWidget()->layout());
    if (layout == nullptr) return;
    const auto findIn = [](QBoxLayout* box, QWidget* widget) -> std::pair<QBoxLayout*, int> {
      for (int i = 0; i < box->count(); ++i) {
        if (box->itemAt(i)->widget() == widget) return {box, i};
        if (auto* inner = qobject_cast<QBoxLayout*>(box->itemAt(i)->layout())) {
          for (int j = 0; j < inner->count(); ++j) {
            if (inner->itemAt(j)->widget() == widget) return {inner, j};
          }
        }
      }
      return {nullptr, -1};
    };
    auto [placeBox, placeIndex] = findIn(layout, place);
    auto [buttonBox, buttonIndex] = findIn(layout, button);
    if (placeBox == nullptr || buttonBox == nullptr) return;
    buttonBox->removeWidget(button);
    // Looked up again because removing the button can shift the place's index; the button then
    // lands just before the hidden place.
    std::tie(placeBox, placeIndex) = findIn(layout, place);
    placeBox->insertWidget(placeIndex, button);
  };
  moveInto(ok, apply);
  moveInto(cancel, help);
}

void CControlPanelSheet::OnOK() {
  // Reads the preferences controls into their data only when that page's window was made.
  if (m_prefsPage.HasWindow()) m_prefsPage.UpdateData(platform::TRUE);
  platform::ResourceDialog::OnOK();
}

void CControlPanelSheet::paintEvent(QPaintEvent* event) {
  platform::ResourceDialog::paintEvent(event);
  if (m_bitmap.isNull()) return;
  QPainter painter(this);
  // Drawn 15 pixels from the left and bottom: with a height of 400 and a bitmap 50 high, y is 335.
  DrawMaskedBitmap(&painter, m_bitmap, 15, height() - 15 - m_bitmap.height(), kGreen, 1);
}

// --- About page ------------------------------------------------------------

CAboutPage::CAboutPage() : CPropertyPage(IDD_ABOUT_PAGE), m_bitmap(platform::LoadBitmap(IDB_ABOUT)) {}

bool CAboutPage::OnInitDialog() {
  CPropertyPage::OnInitDialog();
  m_pLink = new CHyperLinkStatic(1);
  if (!m_pLink->SubclassDlgItem(IDC_LINK, this)) {
    delete m_pLink;
    m_pLink = nullptr;
  }
  // Release date, then the lower-cased module path shortened by ShortenPathForDisplay with a limit
  // of 40, in parentheses.
  m_strProgram = GetReleaseDate() + " (" + ShortenPathForDisplay(platform::ToLowerText(GetModulePath()), 40) + ")";
  m_strVersion = "6.0.0";
  m_strLanguage = GetInterfaceLanguage();
  SetLabel(this, 3021, m_strProgram);
  SetLabel(this, 3022, m_strVersion);
  SetLabel(this, 3023, m_strLanguage);
  CConfigPanelApp* app = GetConfigPanelApp();
  // Opens the session if needed before ReadGroupwareClientInfo fills the shared GroupwareInfo read
  // below; OnSaveSupportFile keeps the same order.
  if (app != nullptr && !app->IsSessionOpened()) app->OpenGroupwareSession();
  ReadGroupwareClientInfo();
  const GroupwareInfo& info = GetGroupwareInfo();
  SetLabel(this, 708, info.versionDate);
  SetLabel(this, 709, info.versionName);
  MemoryFigures memory;
  // The memory labels and the user, API version, post office and TCP/IP labels are filled only
  // when ReadMemoryFigures succeeds.
  if (ReadMemoryFigures(LoadAppString(IDS_MEMORY_UNIT), memory)) {
    SetLabel(this, 700, memory.total);
    SetLabel(this, 701, memory.load);
    ShowGroupwareInfo();
  }
  return true;
}

void CAboutPage::ShowGroupwareInfo() {
  // Does nothing before the page has a window.
  if (!HasWindow()) return;
  const GroupwareInfo& info = GetGroupwareInfo();
  SetLabel(this, 704, info.userName);
  SetLabel(this, 710, info.apiVersion);
  SetLabel(this, 707, ShortenPathForDisplay(info.postOfficePath, 80));
  SetLabel(this, 705, info.tcpIpAddress);
  SetLabel(this, 706, info.tcpIpPort);
}

void CAboutPage::paintEvent(QPaintEvent* event) {
  CPropertyPage::paintEvent(event);
  if (m_bitmap.isNull()) return;
  QPainter painter(this);
  DrawMaskedBitmap(&painter, m_bitmap, 17, 5, kGreen, 1);
}

// --- Extensions page -------------------------------------------------------

ExtensionTreeNode* ExtensionTreeNode::Add(std::string childText, int childImage) {
  // The returned pointer stays valid when children grows, since only the unique_ptr moves, not the
  // node.
  auto child = std::make_unique<ExtensionTreeNode>();
  child->text = std::move(childText);
  child->image = childImage;
  children.push_back(std::move(child));
  return children.back().get();
}

CAPIPage::CAPIPage() : CPropertyPage(IDD_API_PAGE) {}

// Clears the node pointers held by the tree items before the root members that own those nodes are
// destroyed.
CAPIPage::~CAPIPage() { ClearItemData(); }

// The file found / version nodes, or the not-found node (with the path when
// asked), under a node that names a file.
void AddFileNodes(ExtensionTreeNode* node, const std::string& path, bool pathWhenMissing) {
  // An existing file gets found and version children; a missing one gets one not-found child, with
  // the path only when pathWhenMissing is set, which is false for C3PO servers and true for
  // third-party handlers.
  if (PathExists(path)) {
    node->Add(LoadAppString(IDS_FILE_FOUND), kImageFound);
    node->Add(LoadAppString(IDS_FILE_VERSION) + ": " + GetFileVersionText(path), kImageVersion);
  } else {
    node->Add(LoadAppString(IDS_FILE_NOT_FOUND) + (pathWhenMissing ? ": " + path : std::string()), kImageNotFound);
  }
}

// Builds only the model: type, registration name, the server path with its file nodes when the
// class id is registered, then subkeys with their value names as leaves.
void CAPIPage::FillC3POBranch(ExtensionTreeNode* root) {
  for (const C3poDataType& type : ReadC3poRegistrations()) {
    ExtensionTreeNode* typeNode = root->Add(type.name, kImageType);
    for (const C3poRegistration& c3po : type.registrations) {
      ExtensionTreeNode* nameNode = typeNode->Add(c3po.name, kImageName);
      if (c3po.hasServer) AddFileNodes(nameNode->Add(c3po.serverPath, kImageServer), c3po.serverPath, false);
      for (const auto& [subkey, valueNames] : c3po.subkeys) {
        ExtensionTreeNode* subkeyNode = nameNode->Add(subkey, kImageSubkey);
        for (const std::string& valueName : valueNames) subkeyNode->Add(valueName, kImageValue);
      }
    }
  }
}

void CAPIPage::FillThirdPartyBranch(ExtensionTreeNode* root) {
  for (const auto& [name, path] : ReadThirdPartyHandlers()) {
    // Each handler becomes an upper-cased name node with its path beneath and the file nodes under
    // the path.
    ExtensionTreeNode* nameNode = root->Add(platform::ToUpperText(name), kImageType);
    AddFileNodes(nameNode->Add(path, kImageName), path, true);
  }
}

void CAPIPage::SetupImageLists() {
  // Cells of 16 pixels, green shows the background.
  platform::ImageList images;
  // If the strip cannot be loaded, m_images stays empty and no item gets an icon.
  if (images.Create(IDB_TREE_IMAGES, 16, 0x00FF00u)) {
    for (int i = 0; i < images.Count(); ++i) m_images.push_back(images.Image(i));
  }
}

// Adds the node and its subtree depth first; returns null when the tree is missing or a child
// fails, leaving the items already added.
QTreeWidgetItem* CAPIPage::InsertTreeNode(const ExtensionTreeNode* node, QTreeWidgetItem* parent) {
  auto* tree = GetDlgItemAs<QTreeWidget>(IDC_API_TREE);
  if (node == nullptr || tree == nullptr) return nullptr;
  PumpMessages(0);
  auto* item = new QTreeWidgetItem(QStringList(QString::fromStdString(node->text)));
  if (node->image >= 0 && node->image < static_cast<int>(m_images.size())) {
    item->setIcon(0, QIcon(m_images[static_cast<size_t>(node->image)]));
  }
  // The node's address stays valid only while a root member owns it, which is why the destructor
  // clears it.
  item->setData(0, Qt::UserRole, QVariant::fromValue(reinterpret_cast<quintptr>(node)));
  if (parent != nullptr) {
    parent->addChild(item);
  } else {
    tree->addTopLevelItem(item);
  }
  for (const auto& child : node->children) {
    if (InsertTreeNode(child.get(), item) == nullptr) return nullptr;
  }
  return item;
}

// Walks every item with an explicit stack, resetting each stored node pointer; the items stay in
// the tree.
void CAPIPage::ClearItemData() {
  auto* tree = GetDlgItemAs<QTreeWidget>(IDC_API_TREE);
  if (tree == nullptr) return;
  std::vector<QTreeWidgetItem*> pending;
  for (int i = 0; i < tree->topLevelItemCount(); ++i) pending.push_back(tree->topLevelItem(i));
  while (!pending.empty()) {
    QTreeWidgetItem* item = pending.back();
    pending.pop_back();
    item->setData(0, Qt::UserRole, QVariant());
    for (int i = 0; i < item->childCount(); ++i) pending.push_back(item->child(i));
  }
}

bool CAPIPage::OnInitDialog() {
  CPropertyPage::OnInitDialog();
  ShowWaitCursor();
  // Images are cut before any item is inserted, since InsertTreeNode picks each icon as it creates
  // the item.
  SetupImageLists();
  if (auto* tree = GetDlgItemAs<QTreeWidget>(IDC_API_TREE)) {
    tree->setHeaderHidden(true);
    tree->setIconSize(QSize(16, 16));
  }
  // Roots are members because tree items keep pointers to their nodes; their image stays 0,
  // kImageRoot, and the C3PO root comes first.
  m_c3poRoot = std::make_unique<ExtensionTreeNode>();
  m_c3poRoot->text = LoadAppString(IDS_C3PO_ROOT);
  FillC3POBranch(m_c3poRoot.get());
  InsertTreeNode(m_c3poRoot.get(), nullptr);
  m_thirdPartyRoot = std::make_unique<ExtensionTreeNode>();
  m_thirdPartyRoot->text = LoadAppString(IDS_THIRD_PARTY_ROOT);
  FillThirdPartyBranch(m_thirdPartyRoot.get());
  InsertTreeNode(m_thirdPartyRoot.get(), nullptr);
  ShowArrowCursor();
  return true;
}
