#!/usr/bin/env python3
"""Writes bench/english.txt: English prose composed procedurally from word
lists and sentence shapes, so that the benchmarks search text with the byte
and word frequencies of English (spaces, e, t; "the", "of", "and" leading;
capitals, punctuation, dialogue, numbers, paragraphs) without shipping
anyone's writing. Deterministic: the same file on every run.

    python3 bench/compose_text.py > bench/english.txt
"""
import random

SIZE = 320 * 1024

NAMES = ["Mary", "John", "Thomas", "Elizabeth", "Harold", "Margaret", "Arthur", "Alice",
         "Walter", "Edith", "George", "Florence", "Samuel", "Agnes", "Robert", "Clara"]
PLACES = ["London", "the valley", "the harbour", "the north road", "Oxford", "the mill",
          "the old church", "the station", "Bristol", "the market", "the coast", "York"]
NOUNS = ["man", "woman", "house", "day", "time", "way", "door", "hand", "eye", "room", "night",
         "water", "world", "life", "child", "head", "word", "voice", "window", "road", "town",
         "letter", "friend", "face", "morning", "light", "moment", "country", "year", "mother",
         "father", "table", "garden", "field", "river", "horse", "question", "answer", "story",
         "school", "work", "money", "paper", "book", "wall", "car", "bed", "street", "fire",
         "government", "island", "kitchen", "evening", "doctor", "captain", "village", "mountain",
         "bridge", "lighthouse", "ship", "family", "business", "silence", "winter", "summer",
         "church", "hill", "stranger", "soldier", "clock", "stone", "picture", "newspaper",
         "committee", "instrument", "orchard", "telegram", "quarrel", "journey", "harvest"]
VERBS = ["was", "had", "said", "saw", "made", "took", "came", "went", "knew", "thought",
         "found", "gave", "told", "felt", "left", "looked", "turned", "asked", "seemed", "kept",
         "brought", "began", "heard", "held", "stood", "opened", "carried", "wrote", "followed",
         "watched", "remembered", "reached", "closed", "answered", "noticed", "believed",
         "explained", "wondered", "whispered", "considered", "discovered", "refused",
         "examined", "persuaded", "abandoned", "quickened", "squeezed", "acknowledged"]
ADJECTIVES = ["little", "old", "good", "great", "long", "young", "small", "white", "dark",
              "other", "last", "whole", "cold", "strange", "quiet", "red", "open", "new", "high",
              "black", "heavy", "narrow", "bright", "empty", "careful", "gentle", "broken",
              "yellow", "wooden", "distant", "curious", "patient", "anxious", "extraordinary",
              "magnificent", "quaint", "peculiar", "exquisite", "jovial", "wry"]
ADVERBS = ["then", "now", "only", "very", "never", "again", "still", "just", "always",
           "quickly", "slowly", "once", "perhaps", "certainly", "almost", "suddenly",
           "quietly", "together", "already", "however", "presently", "reluctantly",
           "immediately", "scarcely", "frequently"]
PREPOSITIONS = ["of", "in", "to", "on", "at", "with", "from", "by", "into", "for", "over",
                "through", "under", "across", "behind", "towards", "beside", "without",
                "against", "beyond"]
DETERMINERS = ["the", "the", "the", "a", "his", "her", "their", "that", "this", "every",
               "an old", "no", "some", "our", "my"]
PRONOUNS = ["he", "she", "it", "they", "we", "I", "you"]
CONJUNCTIONS = ["and", "but", "so", "for", "while", "when", "because", "although", "until",
                "as", "though", "since", "before", "after"]
NUMBERS = ["one", "two", "three", "four", "five", "six", "seven", "eight", "nine", "ten",
           "twelve", "twenty", "forty", "a hundred", "a thousand"]
PLURALS = {"man": "men", "woman": "women", "child": "children", "life": "lives",
           "family": "families", "country": "countries", "story": "stories", "money": "money",
           "water": "waters", "work": "works", "silence": "silences", "business": "businesses"}
SPEECH = ["said", "asked", "replied", "cried", "answered", "whispered", "muttered"]


def pick(rng, words, skew=1.2):
    """A word of the list, the earlier ones more often (about as 1 / rank)."""
    index = int(len(words) * (rng.random() ** (1 + skew)))
    return words[min(index, len(words) - 1)]


def noun_phrase(rng):
    words = [pick(rng, DETERMINERS)]
    if rng.random() < 0.35:
        words.append(pick(rng, ADJECTIVES))
    noun = pick(rng, NOUNS)
    if rng.random() < 0.12:
        noun = PLURALS.get(noun, noun + ("es" if noun.endswith(("s", "ch", "sh")) else "s"))
    words.append(noun)
    if rng.random() < 0.15:
        words += ["of", pick(rng, DETERMINERS), pick(rng, NOUNS)]
    text = " ".join(words)
    return text.replace("a a", "an a").replace("a o", "an o").replace("a e", "an e")


def subject(rng):
    roll = rng.random()
    if roll < 0.3:
        return pick(rng, PRONOUNS)
    if roll < 0.45:
        return rng.choice(NAMES)
    return noun_phrase(rng)


def clause(rng):
    words = [subject(rng)]
    if rng.random() < 0.2:
        words.append(pick(rng, ADVERBS))
    words.append(pick(rng, VERBS))
    roll = rng.random()
    if roll < 0.5:
        words.append(noun_phrase(rng))
    elif roll < 0.65:
        words.append("that " + subject(rng) + " " + pick(rng, VERBS))
    if rng.random() < 0.55:
        preposition = pick(rng, PREPOSITIONS)
        place = rng.choice(PLACES) if rng.random() < 0.2 else noun_phrase(rng)
        words.append(preposition + " " + place)
    if rng.random() < 0.08:
        words.append("for " + rng.choice(NUMBERS) + " " + rng.choice(["days", "years", "hours", "miles"]))
    if rng.random() < 0.04:
        words.append("in " + str(rng.randint(1780, 1939)))
    return " ".join(words)


def sentence(rng):
    text = clause(rng)
    while rng.random() < 0.4:
        joiner = ", " if rng.random() < 0.6 else " "
        text += joiner + pick(rng, CONJUNCTIONS) + " " + clause(rng)
    if rng.random() < 0.06:
        text = text.replace(" was ", " wasn't ", 1).replace(" had ", " hadn't ", 1)
    if rng.random() < 0.12:
        spoken = text[0].upper() + text[1:]
        mark = rng.choice([",", ",", "?", "!"])
        return '"' + spoken + mark + '" ' + rng.choice(SPEECH) + " " + rng.choice(NAMES) + "."
    end = rng.choice([".", ".", ".", ".", ".", ".", "?", ";", ":"])
    if end in ";:":
        text += end + " " + clause(rng)
        end = "."
    return text[0].upper() + text[1:] + end


def main():
    rng = random.Random(1859)
    paragraphs = []
    size = 0
    while size < SIZE:
        paragraph = " ".join(sentence(rng) for _ in range(rng.randint(2, 9)))
        paragraphs.append(paragraph)
        size += len(paragraph) + 2
    text = "\n\n".join(paragraphs)[:SIZE]
    print(text[:text.rfind(".") + 1])


if __name__ == "__main__":
    main()
