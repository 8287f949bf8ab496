// The widget of each card type, made by `CardViews` for a card key.
#pragma once

#include "desktop/cards/views/card_views.h"

namespace mirvane::desktop {

CardView* make_form_view(CardViews& views, const CardKey& key, const core::FormCardData& card,
                         std::string content, QWidget* parent);
CardView* make_secret_view(CardViews& views, const CardKey& key, const core::SecretCardData& card,
                           std::string content, QWidget* parent);
// `number`: the choice card's number in its controls' object names;
// `title`: whether the card's title shows above the questions.
CardView* make_choice_view(CardViews& views, const ChoiceKey& key, std::uint64_t number,
                           const core::NormalizedChoiceCard& card, bool title, std::string content,
                           QWidget* parent);
CardView* make_table_view(CardViews& views, const CardKey& key, const core::TableCardData& card,
                          std::string content, QWidget* parent);
CardView* make_chart_view(CardViews& views, const CardKey& key, const core::UiCard& card,
                          std::string content, QWidget* parent);
CardView* make_map_view(CardViews& views, const CardKey& key, const core::UiCard& card,
                        std::string content, QWidget* parent);
CardView* make_carousel_view(CardViews& views, const CardKey& key, const core::CarouselCardData& card,
                             std::string content, QWidget* parent);
CardView* make_widget_view(CardViews& views, const CardKey& key, const core::UiCard& card,
                           std::string content, QWidget* parent);

}  // namespace mirvane::desktop
