/*
 * Supplies a component with a built-in list of nicknames and describes that list to the loading
 * code. The constructor fills names from a constant table private to this source file, so a new
 * object starts with all 435 entries. declare then publishes the same member as a field and
 * attaches a check that refuses an empty list. Entries are told apart by position alone: inserting
 * or removing one in the middle shifts the index of every later name, and the row numbers in the
 * table have to be moved along by hand.
 */
#include "arena/nameManager.h"

#include <iterator>

namespace {

// The bots' nicknames, by index (435 entries).
// clang-format off
const char* const kNames[] = {
    /*   0 */ "Accidental Genius", "Ace", "Adorable", "Alpha", "Amazing",
    /*   5 */ "Angel Eyes", "Angel Face", "Angel Heart", "Angelito", "Atom",
    /*  10 */ "Autumn", "Azúcar", "Baba Ganoush", "Bad Kitty", "Bam Bam",
    /*  15 */ "Bambi", "Beagle", "Bean", "Beanie", "Bear",
    /*  20 */ "Bearded Genius", "Biggie", "Biscuit", "Bitsy", "Blister",
    /*  25 */ "Blondie", "Blue Eyes", "Blueberry", "Book Worm", "Boss",
    /*  30 */ "Bowie", "Bowler", "Brainiac", "Brave Heart", "Breadmaker",
    /*  35 */ "Bright Eyes", "Bro", "Brown Eyes", "Buckeye", "Buckshot",
    /*  40 */ "Buddy", "Bugger", "Buster", "Butcher", "Button",
    /*  45 */ "Cabbie", "Cadillac", "Cakes", "Candy", "Captain",
    /*  50 */ "Captain Peroxide", "Caramel", "Care Bear", "Caretaker", "Champ",
    /*  55 */ "Chardonnay", "Charming", "Chef", "Chicago Blackout", "Chocolate Thunder",
    /*  60 */ "Chubs", "Chuckles", "Cinnamon", "Claws", "Coco",
    /*  65 */ "Commando", "Confessor", "Cookie", "Cool Whip", "Cosmo",
    /*  70 */ "Crash Override", "Crash Test", "Crazy Eights", "Cream", "Cuddle Bear",
    /*  75 */ "Cuddle Buddy", "Cuddle Bug", "Cuddle Bunny", "Cuddle Muffin", "Cuddly Bear",
    /*  80 */ "Cuddly Wuddly", "Cupcakes", "Curls", "Cute Bunny", "Cute Pie",
    /*  85 */ "Cuteness", "Cutesy Pie", "Cutie", "Cutie Boo", "Cutie Head",
    /*  90 */ "Cutie Pants", "Cutie Patootie", "Cutie Pie", "Daddy", "Dancing Madman",
    /*  95 */ "Dark Horse", "Darling", "Dashing", "Dear", "Dear Heart",
    /* 100 */ "Dearest", "Dearest One", "Dearie", "Deep Water", "Destiny",
    /* 105 */ "Dew Drop", "Diamond", "Dimples", "Dolce", "Dove",
    /* 110 */ "Dragonfly", "Dream Boat", "Dream Guy", "Dream Lover", "Dreamer",
    /* 115 */ "Dreamweaver", "Dreamy", "Duckling", "Eclipse", "Egghead",
    /* 120 */ "Electric Player", "Elf", "Enigma", "Everything", "Eye Candy",
    /* 125 */ "Fantasy", "Favorite", "Feisty", "Fine Wine", "Firecracker",
    /* 130 */ "Firefly", "Flakes", "Flame", "Flash", "Flint",
    /* 135 */ "Fluffy", "Foxy", "Freak", "Freckles", "Frostbite",
    /* 140 */ "Frozen Fire", "Fruit Cake", "Fruit Loop", "Fun Size", "Gangsta",
    /* 145 */ "Gas Man", "Gem", "Genie", "Genius", "Ghost",
    /* 150 */ "Giggles", "Gold", "Good Looking", "Goody Goody", "Goof",
    /* 155 */ "Goof Ball", "Goofy", "Google", "Gorgeous", "Grasshopper",
    /* 160 */ "Grave Digger", "Green", "Grimm", "Guillotine", "Gumdrop",
    /* 165 */ "Gummy Bear", "Gunhawk", "Happiness", "Happy Face", "Haven",
    /* 170 */ "Heart & Soul", "Heart Stopper", "Heart Throb", "Heart’s Desire", "Heartbreaker",
    /* 175 */ "Heartie", "Heaven Sent", "Hero", "Hightower", "Hobbit",
    /* 180 */ "Hog Butcher", "Hollywood", "Honey", "Honey Bagel", "Honey Bear",
    /* 185 */ "Honey Bee", "Honey Bird", "Honey Bun", "Honey Bunch", "Honey Bunny",
    /* 190 */ "Honey Lips", "Honey Love", "Honey Muffin", "Honey Pie", "Honey Pot",
    /* 195 */ "Honey Sugar Bumps", "Honeysuckle", "Hop", "Hot Cakes", "Hot Chocolate",
    /* 200 */ "Hot Lips", "Hot Pants", "Hot Stuff", "Hotness", "Hotshot",
    /* 205 */ "Hotsy-Totsy", "Hottie", "Hottie Tottie", "Houston", "Hubba Bubba",
    /* 210 */ "Huggie", "Huggies", "Huggy Bear", "Hugster", "Hun",
    /* 215 */ "Hyper", "Ivy", "Jazzy", "Jester", "Jewel",
    /* 220 */ "Jigsaw", "Jockey", "Joker’s Grin", "Joy", "Judge",
    /* 225 */ "K-9", "Keystone", "Khal", "Kickstart", "Kiddo",
    /* 230 */ "Kill Switch", "Kingfisher", "Kissy Face", "Kit Kat", "Kitchen",
    /* 235 */ "Kitten", "Kitty Cat", "Knockout", "Knuckles", "Lady Killer",
    /* 240 */ "Lamb", "Lamb Chop", "Lambkin", "Lambkins", "Lapooheart",
    /* 245 */ "Legs", "Lemon", "Life Mate", "Lifeline", "Light Priest",
    /* 250 */ "Lightning Ball", "Lil Dove", "Lil One", "Lil’ Heart Breaker", "Liquid Science",
    /* 255 */ "Little Bear", "Little Bit", "Little Bits", "Little Cobra", "Little Dove",
    /* 260 */ "Little General", "Little Guy", "Little Lamb", "Little Puff", "Lollipop",
    /* 265 */ "Looker", "Lord Nikon", "Lovatar", "Love", "Love Bear",
    /* 270 */ "Love Boodle", "Love Bug", "Love Face", "Love Genie", "Love Lumps",
    /* 275 */ "Love Muffin", "Love Nugget", "Lovebird", "Lover Boy", "Lover Doll",
    /* 280 */ "Lucky", "Lucky Charm", "Luna", "Lunar", "Mad Jack",
    /* 285 */ "Magic", "Magic Guy", "Magician", "Major", "Manimal",
    /* 290 */ "Marbles", "Married Man", "Marshmallow", "Mellow", "Melody",
    /* 295 */ "Mental", "Micro", "Mine", "Mini", "Mini Me",
    /* 300 */ "Minion", "Minnie Mouse", "Misty Eyes", "Mon Amour", "Mon Coeur",
    /* 305 */ "Monkey", "Mookie", "Mooky Porky", "Moon Beam", "Moonlight",
    /* 310 */ "Moonshine", "Motherboard", "Mouse", "Movie Star", "Fabulous",
    /* 315 */ "Gadget", "Peppermint", "Spy", "Thanksgiving", "Wholesome",
    /* 320 */ "Muffin", "Munchies", "Munchkin", "Nacho", "Natural Mess",
    /* 325 */ "Nibbles", "Night Train", "Nightmare King", "Nine", "Ninja",
    /* 330 */ "Nugget", "Num Nums", "Nutty", "Odd Duck", "Omega",
    /* 335 */ "One and Only", "Onion King", "Oreo", "Other Half", "Overrun",
    /* 340 */ "Pancake", "Panda", "Panda Bear", "Papa Smurf", "Paradise",
    /* 345 */ "Paramour", "Passion", "Passion Fruit", "Peach", "Peaches",
    /* 350 */ "Peaches and Crème", "Peachy", "Peachy Pie", "Peanut", "Pearl",
    /* 355 */ "Pebbles", "Perfect", "Pet", "Pickle", "Pickle Pie",
    /* 360 */ "Pikachu", "PineapplePineapple Chunk", "Pint Size", "Pipsqueak", "Pluto",
    /* 365 */ "Poker Face", "Pop Tart", "Precious", "Prince", "Prize",
    /* 370 */ "Prometheus", "Psycho Thinker", "Pudding", "Pumpkin", "Pumpkin Pie",
    /* 375 */ "Punk", "Puppy", "Pusher", "Quake", "Quirky",
    /* 380 */ "Rabbit", "Radical", "Raindrop", "Rashes", "Ray",
    /* 385 */ "Rebel", "Red", "Ride or Die", "Roadblock", "Rockstar",
    /* 390 */ "Rooster", "Rug-Rat", "Rum-Rum", "Runner", "Saint",
    /* 395 */ "Sandbox", "Santa Baby", "Scooter", "Scrapper", "Screwtape",
    /* 400 */ "Scrumptious", "Serial Killer", "Sex Bomb", "Sex Kitten", "Sex Muffin",
    /* 405 */ "Sexiness", "Sexual Chocolate", "Sexy", "Sexy Angel", "Sexy Bear",
    /* 410 */ "Sexy Devil", "Sexy Dork", "Sexy Eyes", "Sexy Guy", "Sexy Pants",
    /* 415 */ "Sexy Pie", "Shadow", "Shadow Chaser", "Share Bear", "Sherwood Gladiator",
    /* 420 */ "Shining Star", "Shooter", "Short Stuff", "Shortcake", "Shorty",
    /* 425 */ "Shot Glass", "Shrimpy", "Shug", "Shy", "Sidewalk Enforcer",
    /* 430 */ "Silly Goose", "Skippy", "Skittles", "Skull Crusher", "Sky",
};
// clang-format on

} // namespace

// Copies the table's entries in order, so names[0] is "Accidental Genius" and names[434] is "Sky".
// The number of entries comes from the array's own type through std::begin and std::end, so a
// longer table needs no count changed here. It does need its commas: two string literals with none
// between them are joined into one entry, and every later index drops by one. The table is
// constant data, ready before any constructor runs, so this also works for an object created
// during static initialization.
nameManager::nameManager() : names(std::begin(kNames), std::end(kNames)) {}

// Describes the component to the loader in two parts: the field that can be set, and a condition
// on the finished object. It works on the type, not on one instance, which is why it passes a
// pointer to the member and why the check receives its object as a parameter.
void nameManager::declare(Fields<nameManager>& f) {
    // The key "names" is spelled again in the failure path of the check below; if one is renamed,
    // the other has to follow, or the error would point to a field that does not exist.
    f.field("names", &nameManager::names);
    // The lambda captures nothing and takes the object as const, so it can judge the list but not
    // repair it. Problems go out through the load context, together with the path handed in for
    // this component.
    f.check([](const nameManager& m, LoadContext& ctx, const std::string& path) {
        // Looks at the member itself, not at the input, so an object that still holds the
        // constructor's 435 names passes. A single name is enough; with none, not even index 0
        // would be valid. For a path of "scene/3" the failure is reported at "scene/3/names",
        // which leads the reader to the field and not just to the component.
        if (m.names.empty())
            ctx.fail(path + "/names", "the nickname list is empty; it needs at least one name");
    });
}
