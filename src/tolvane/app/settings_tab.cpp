// The settings tab: interface language, model, speed, output behaviour and paged-document output.

#include <QCheckBox>
#include <QComboBox>
#include <QFormLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>

#include "tolvane/app/main_window.h"

namespace tolvane::app {

// Every combo stores a code as item data and shows translated text, in the order of the label
// lists. The signals are connected only after the widgets are filled, so filling them does not
// trigger saves.
void TolvaneApp::build_settings_tab() {
    auto* form = new QFormLayout(settings_tab);

    ui_language_combo = new QComboBox(settings_tab);
    populate_ui_language_combo();

    model_name_combo = new QComboBox(settings_tab);

    install_model_button = new QPushButton(td(ui_text("settings.download_model")), settings_tab);
    add_custom_model_button = new QPushButton(td(ui_text("settings.add_custom_model")), settings_tab);

    speed_profile_combo = new QComboBox(settings_tab);
    speed_profile_combo->addItem(td(ui_text("settings.speed_fast")), QStringLiteral("fast"));
    speed_profile_combo->addItem(td(ui_text("settings.speed_balanced")), QStringLiteral("balanced"));
    speed_profile_combo->addItem(td(ui_text("settings.speed_accurate")), QStringLiteral("accurate"));

    output_mode_combo = new QComboBox(settings_tab);
    // at() throws std::out_of_range for any mode in OUTPUT_MODE_LABELS that has no text here, so
    // each listed mode needs an entry.
    const std::map<std::string, UiText> mode_texts = {
        {"same_folder", ui_text("options.output_mode_same_folder")},
        {"new_folder", ui_text("options.output_mode_new_folder")},
        {"custom", ui_text("options.output_mode_custom")},
    };
    for (const auto& mode : OUTPUT_MODE_LABELS) {
        output_mode_combo->addItem(td(mode_texts.at(mode)), QString::fromStdString(mode));
    }
    output_path_summary_label = new QLabel(settings_tab);
    output_path_summary_label->setStyleSheet("color: #666;");
    output_path_summary_label->setWordWrap(true);
    overwrite_check = new QCheckBox(td(ui_text("options.overwrite")), settings_tab);
    pdf_overflow_combo = new QComboBox(settings_tab);
    const std::map<std::string, UiText> overflow_texts = {
        {"fit", ui_text("options.pdf_overflow_fit")},
        {"grow", ui_text("options.pdf_overflow_grow")},
    };
    // As with the output modes, each mode in PDF_OVERFLOW_LABELS needs an entry in overflow_texts.
    for (const auto& mode : PDF_OVERFLOW_LABELS) {
        pdf_overflow_combo->addItem(td(overflow_texts.at(mode)), QString::fromStdString(mode));
    }

    output_font_mode_combo = new QComboBox(settings_tab);
    populate_output_font_choices();

    ui_language_label = new QLabel(td(ui_text("settings.ui_language")), settings_tab);
    model_name_label = new QLabel(td(ui_text("settings.model_name")), settings_tab);
    speed_profile_label = new QLabel(td(ui_text("settings.speed_profile")), settings_tab);
    output_mode_label = new QLabel(td(ui_text("options.output_mode")), settings_tab);

    form->addRow(ui_language_label, ui_language_combo);
    form->addRow(model_name_label, model_name_combo);
    form->addRow(speed_profile_label, speed_profile_combo);
    auto* model_buttons = new QWidget(settings_tab);
    auto* model_buttons_layout = new QHBoxLayout(model_buttons);
    model_buttons_layout->setContentsMargins(0, 0, 0, 0);
    model_buttons_layout->addWidget(install_model_button);
    model_buttons_layout->addWidget(add_custom_model_button);
    // A null label leaves the label column empty, so the buttons line up under the fields.
    form->addRow(static_cast<QWidget*>(nullptr), model_buttons);
    form->addRow(output_mode_label, output_mode_combo);
    // A row with a single widget spans both columns of the form.
    form->addRow(output_path_summary_label);
    form->addRow(overwrite_check);
    pdf_group = new QGroupBox(td(ui_text("settings.pdf_options")), settings_tab);
    pdf_form = new QFormLayout(pdf_group);
    pdf_form->addRow(td(ui_text("options.pdf_overflow")), pdf_overflow_combo);
    pdf_form->addRow(td(ui_text("options.output_font")), output_font_mode_combo);
    form->addRow(pdf_group);

    connect(install_model_button, &QPushButton::clicked, this, &TolvaneApp::install_model_package);
    connect(add_custom_model_button, &QPushButton::clicked, this, &TolvaneApp::add_custom_model);
    // on_model_name_changed runs before the record is saved.
    connect(model_name_combo, &QComboBox::currentIndexChanged, this, [this] {
        on_model_name_changed();
        save_settings();
    });
    // Saving also retranslates the interface when save_settings sees that the language changed.
    connect(ui_language_combo, &QComboBox::currentIndexChanged, this, &TolvaneApp::save_settings);
    connect(speed_profile_combo, &QComboBox::currentIndexChanged, this, &TolvaneApp::save_settings);
    // The output mode does not save directly: on_output_mode_changed may first ask for a folder
    // and may revert the choice.
    connect(output_mode_combo, &QComboBox::currentIndexChanged, this, &TolvaneApp::on_output_mode_changed);
    connect(overwrite_check, &QCheckBox::toggled, this, &TolvaneApp::save_settings);
    connect(pdf_overflow_combo, &QComboBox::currentIndexChanged, this, &TolvaneApp::save_settings);
    connect(output_font_mode_combo, &QComboBox::currentIndexChanged, this, &TolvaneApp::save_settings);
}

}  // namespace tolvane::app
