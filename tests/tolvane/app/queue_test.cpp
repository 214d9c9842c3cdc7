// The queue: adding files and folders, removing, the preview line, path cells in a right-to-left
// interface, the context menu with its enabling and the two open-folder actions.

#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QTableWidgetItem>

#include <filesystem>
#include <fstream>

#include "tolvane/app/queue_table_widget.h"
#include "tolvane/widgets/text_direction_delegate.h"
#include "window_fixture.h"

namespace tolvane::app {
namespace {

namespace fs = std::filesystem;
using testing::WindowTest;

// The fixture records each folder the window asks to open instead of opening it, and it keeps the
// context menu built by the last simulated right-click.
class QueueTest : public WindowTest {
protected:
    void SetUp() override {
        WindowTest::SetUp();
        // The hook replaces a real open in the file manager; tests read opened to see which folder
        // would have been opened, or that none was.
        window->dialog_hooks.open_folder = [this](const QString& folder) { opened.push_back(folder); };
        // The window is shown so that row geometry such as visualRect and the viewport height has
        // real values.
        window->show();
    }
    void TearDown() override {
        menu.reset();  // before the window, its parent
        WindowTest::TearDown();
    }

    // A file below the data folder with some content; returns its path.
    std::string make_file(const std::string& relative) {
        // Every file goes under "in", so in_dir() holds exactly the files the test has made.
        const fs::path path = fs::path(data_dir.path()) / "in" / relative;
        fs::create_directories(path.parent_path());
        std::ofstream(path) << "Hello\n";
        return path.string();
    }
    std::string in_dir() const { return data_dir.path() + "/in"; }

    // Collects one column's texts from top to bottom; in these tests column 0 is the path, 1 the
    // status and 2 the detail.
    QStringList row_texts(int column) const {
        QStringList texts;
        for (int row = 0; row < window->queue_table->rowCount(); ++row)
            texts << window->queue_table->item(row, column)->text();
        return texts;
    }

    // Clears any earlier selection and then selects all three cells of each given row, because the
    // table is taken to have three columns.
    void select_rows(std::initializer_list<int> rows) {
        window->queue_table->clearSelection();
        for (int row : rows) {
            for (int column = 0; column < 3; ++column)
                window->queue_table->item(row, column)->setSelected(true);
        }
    }

    // Returns viewport coordinates in the middle of the row's first cell, which is the point a
    // right-click on that row would use.
    QPoint centre_of_row(int row) const {
        return window->queue_table->visualRect(window->queue_table->model()->index(row, 0)).center();
    }

    // The menu's three actions (separator left out), as the right-click at the point builds them.
    std::vector<QAction*> menu_actions_at(const QPoint& point) {
        // Assigning to menu deletes the menu from the previous call, so only the newest menu is
        // alive.
        menu.reset(window->prepare_queue_context_menu(point));
        std::vector<QAction*> actions;
        for (QAction* action : menu->actions()) {
            if (!action->isSeparator()) actions.push_back(action);
        }
        return actions;
    }

    std::vector<QString> opened;
    std::unique_ptr<QMenu> menu;
};

TEST_F(QueueTest, FoldersExpandOnceAndNewPathsFollowInOrder) {
    const std::string b = make_file("b.txt");
    const std::string a = make_file("sub/a.json");
    make_file("notes.xyz");
    fs::create_directories(in_dir() + "/empty");
    // Trace: the queue is [b]. The folder, given twice, holds b and sub/a.json as supported files,
    // and since b is already queued only a is added. c.md is created only afterwards, so the
    // folder cannot have picked it up.
    window->append_paths({QString::fromStdString(b)});
    window->append_paths({QString::fromStdString(in_dir()), QString::fromStdString(in_dir())});
    const std::string c = make_file("c.md");
    // Of c and a, only c is new, because a is already queued, which gives [b, a, c].
    window->append_paths({QString::fromStdString(c), QString::fromStdString(a)});

    // b first (it was there), then what the folder added that was new, sorted; c.md came later.
    EXPECT_EQ(window->queue_paths, (std::vector<std::string>{b, a, c}));
    EXPECT_EQ(row_texts(0),
              (QStringList{QString::fromStdString(b), QString::fromStdString(a), QString::fromStdString(c)}));
    EXPECT_EQ(row_texts(1), (QStringList{"Queued", "Queued", "Queued"}));
    EXPECT_EQ(row_texts(2), (QStringList{"", "", ""}));

    // notes.xyz has an unsupported extension and the empty folder holds no files, so this call
    // adds no rows.
    window->append_paths(
        {QString::fromStdString(in_dir() + "/notes.xyz"), QString::fromStdString(in_dir() + "/empty")});
    EXPECT_EQ(window->queue_table->rowCount(), 3) << "unsupported files and empty folders add nothing";

    const fs::path link = fs::path(data_dir.path()) / "link.txt";
    // The link points at b under a different path text; duplicates are judged by that text and not
    // by the file it resolves to.
    fs::create_symlink(b, link);
    window->append_paths({QString::fromStdString(link.string())});
    EXPECT_EQ(window->queue_paths.back(), link.string()) << "one file under two path texts is queued twice";
}

TEST_F(QueueTest, ChoosersFeedTheQueue) {
    const std::string a = make_file("a.txt");
    const std::string b = make_file("deep/b.po");
    QStringList titles;
    // Each hook records the dialog title and answers as if the user had picked a, or the whole in
    // folder.
    window->dialog_hooks.choose_files = [&](const QString& title) {
        titles << title;
        return QStringList{QString::fromStdString(a)};
    };
    window->dialog_hooks.choose_folder = [&](const QString& title) {
        titles << title;
        return QString::fromStdString(in_dir());
    };
    window->add_files_button->click();
    window->add_folder_button->click();
    EXPECT_EQ(titles, (QStringList{"Add Files", "Add Folder"}));
    // The folder brings in a.txt and deep/b.po, but a.txt is already queued, so only b is added
    // after it.
    EXPECT_EQ(window->queue_paths, (std::vector<std::string>{a, b}));

    // An empty list stands for a dialog the user cancelled.
    window->dialog_hooks.choose_files = [](const QString&) { return QStringList{}; };
    window->add_files_button->click();
    EXPECT_EQ(window->queue_paths.size(), 2u) << "cancelling adds nothing";
}

TEST_F(QueueTest, InARightToLeftInterfacePathsReadLeftToRightAndKeepTheirFileNames) {
    // Choosing Arabic as the interface language switches the window to right-to-left, which the
    // assertion confirms before anything else runs.
    window->ui_language_combo->setCurrentIndex(window->ui_language_combo->findData("ar"));
    ASSERT_TRUE(window->isRightToLeft());
    const std::string path = make_file("flags.json");
    window->append_paths({QString::fromStdString(path)});
    window->queue_table->item(0, 2)->setText(QString::fromStdString(path));
    // Fills a style option the way the view does before painting. It starts from the table's
    // direction and elide mode and lets the column's TextDirectionDelegate, if one is installed,
    // override them; the resulting pair is what a cell would be drawn with.
    const auto shown = [this](int column) {
        QStyleOptionViewItem option;
        option.direction = window->queue_table->layoutDirection();
        option.textElideMode = window->queue_table->textElideMode();
        const QModelIndex index = window->queue_table->model()->index(0, column);
        if (auto* delegate = dynamic_cast<widgets::TextDirectionDelegate*>(
                window->queue_table->itemDelegateForColumn(column)))
            delegate->initStyleOption(&option, index);
        return std::pair{option.direction, option.textElideMode};
    };
    EXPECT_EQ(shown(0), std::pair(Qt::LeftToRight, Qt::ElideMiddle))
        << "the path, not 'home/.../flags.json/'";
    EXPECT_EQ(shown(2), std::pair(Qt::LeftToRight, Qt::ElideMiddle)) << "the output path of the detail";
    EXPECT_EQ(shown(1).first, Qt::RightToLeft) << "the status is a text of the interface";
    // Layout direction is application-wide, so English and left-to-right are restored for the
    // tests that follow.
    window->ui_language_combo->setCurrentIndex(window->ui_language_combo->findData("en"));
    QApplication::setLayoutDirection(Qt::LeftToRight);
}

TEST_F(QueueTest, RemoveSelectedClearAndThePreviewLine) {
    for (const char* name : {"a.txt", "b.txt", "c.txt", "d.txt"}) make_file(name);
    window->append_paths({QString::fromStdString(in_dir())});
    // Selecting rows 1 and 3 removes b and d, which leaves a and c.
    select_rows({1, 3});
    window->remove_button->click();
    EXPECT_EQ(row_texts(0), (QStringList{QString::fromStdString(in_dir() + "/a.txt"),
                                         QString::fromStdString(in_dir() + "/c.txt")}));
    EXPECT_EQ(window->queue_paths.size(), 2u);

    window->queue_table->item(1, 2)->setText("a long detail");
    // The preview line mirrors the full text of the current cell, whether that cell holds a detail
    // or a path.
    window->queue_table->setCurrentCell(1, 2);
    EXPECT_EQ(window->queue_preview_edit->text(), "a long detail");
    window->queue_table->setCurrentCell(1, 0);
    EXPECT_EQ(window->queue_preview_edit->text(), QString::fromStdString(in_dir() + "/c.txt"));
    EXPECT_EQ(window->queue_preview_edit->cursorPosition(), 0) << "the start of a long path shows";

    // Clearing empties the path list, the rows and the preview line together.
    window->clear_button->click();
    EXPECT_TRUE(window->queue_paths.empty());
    EXPECT_EQ(window->queue_table->rowCount(), 0);
    EXPECT_TRUE(window->queue_preview_edit->text().isEmpty());
}

TEST_F(QueueTest, ContextMenuSelectsTheRowUnderThePointerAndEnablesItsActions) {
    make_file("a.txt");
    make_file("b.txt");
    window->append_paths({QString::fromStdString(in_dir())});

    // A point two pixels above the bottom of the viewport lies below both rows, so no row is under
    // the pointer and nothing gets selected.
    auto actions = menu_actions_at(QPoint(5, window->queue_table->viewport()->height() - 2));
    ASSERT_EQ(actions.size(), 3u);
    EXPECT_EQ(actions[0]->text(), "Open Input Folder");
    EXPECT_EQ(actions[1]->text(), "Open Output Folder");
    EXPECT_EQ(actions[2]->text(), "Remove from Queue");
    for (QAction* action : actions) EXPECT_FALSE(action->isEnabled()) << "below the rows, nothing selected";

    // Right-clicking row 1 selects it first, and the actions are then enabled for that row.
    actions = menu_actions_at(centre_of_row(1));
    EXPECT_EQ(window->selected_queue_row(), 1);
    EXPECT_TRUE(actions[0]->isEnabled());
    EXPECT_FALSE(actions[1]->isEnabled()) << "no output known yet";
    EXPECT_TRUE(actions[2]->isEnabled());
    // Row 1 holds b.txt, so removing it leaves only a.txt.
    actions[2]->trigger();
    EXPECT_EQ(window->queue_paths, std::vector<std::string>{in_dir() + "/a.txt"});
}

TEST_F(QueueTest, OpenOutputFolderUsesTheLastDetailLineOnDiskElseTheRememberedFolder) {
    const std::string a = make_file("a.txt");
    window->append_paths({QString::fromStdString(a)});
    const fs::path out = fs::path(data_dir.path()) / "out";
    fs::create_directories(out / "nested");
    std::ofstream(out / "a_de.txt") << "x";
    select_rows({0});

    struct Case {
        std::string detail;
        std::string remembered;
        std::optional<std::string> opens;
    };
    // Trace: in the first case, blank lines are skipped and the last line names nothing on disk,
    // so the line before it, the nested folder, is opened. In the second case the last line is a
    // file, so its parent out is opened. In the third the detail names no path, so the remembered
    // folder is opened. In the fourth the remembered folder does not exist. In the fifth there is
    // no detail and only a blank remembered folder, so nothing opens and the action stays
    // disabled.
    const Case cases[] = {
        {"  " + (out / "a_de.txt").string() + "  \n\n" + (out / "nested").string() +
             "\nBatch cancelled by user",
         "", (out / "nested").string()},
        {(out / "nested").string() + "\n" + (out / "a_de.txt").string(), "", out.string()},
        {"Model not downloaded locally: x/y", out.string(), out.string()},
        {"Model not downloaded locally: x/y", (out / "gone").string(), std::nullopt},
        {"", "   ", std::nullopt},
    };
    for (const auto& c : cases) {
        window->queue_table->item(0, 2)->setText(QString::fromStdString(c.detail));
        // Each case replaces the remembered output folders, which are keyed by source path.
        window->output_dirs_by_source = {{a, c.remembered}};
        opened.clear();
        const auto actions = menu_actions_at(centre_of_row(0));
        // The action is enabled exactly when opening would reach a folder.
        EXPECT_EQ(actions[1]->isEnabled(), c.opens.has_value()) << c.detail;
        window->open_selected_output_folder();
        EXPECT_EQ(opened,
                  c.opens ? std::vector<QString>{QString::fromStdString(*c.opens)} : std::vector<QString>{})
            << c.detail;
    }

    // The remembered folder is kept by source path and survives clear_queue, so a re-queued file
    // with an empty detail still finds it.
    window->output_dirs_by_source = {{a, out.string()}};
    window->clear_queue();
    window->append_paths({QString::fromStdString(a)});
    select_rows({0});
    EXPECT_TRUE(menu_actions_at(centre_of_row(0))[1]->isEnabled())
        << "a file queued again finds the output folder of the last run";
}

TEST_F(QueueTest, OpenInputFolderOpensTheRealFilesFolder) {
    const std::string a = make_file("real/a.txt");
    const fs::path link = fs::path(data_dir.path()) / "a.txt";
    // The queued path is a link at the top of the data folder, while its target lives in in/real.
    fs::create_symlink(a, link);
    window->append_paths({QString::fromStdString(link.string())});
    // With no row selected, the action opens nothing.
    window->open_selected_input_folder();
    EXPECT_TRUE(opened.empty()) << "nothing selected";
    select_rows({0});
    window->open_selected_input_folder();
    // The folder opened is that of the link's resolved target, in canonical form, and not the
    // folder that holds the link.
    EXPECT_EQ(opened,
              std::vector<QString>{QString::fromStdString(fs::canonical(in_dir() + "/real").string())});
}

}  // namespace
}  // namespace tolvane::app
