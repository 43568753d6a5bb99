/*
 * Holds the starter roadmap as one constant SeedTopic, DSA_SEED, written out in full at compile
 * time with no logic of its own. It has one topic with nineteen steps, and each step carries its
 * study notes and an exercise text. seed::seed_topic turns a value of this shape into one topics
 * row, one roadmap_items insert covering every step, and one comprehension_tasks insert. Every
 * step here has a non-empty task, so on a first seeding each step gets exactly one task. Because
 * the name and the step orders feed the look-up and the resume keys, editing them changes what a
 * later seeding finds.
 */
#include "db/seeds/dsa.h"

// Study notes and exercises of the starter roadmap. Signatures are written in Python with type
// hints because that reads well for most learners; any language will do. Every example result
// here has been worked through by hand: keep them right when editing.

namespace tarnwick {

// Each SeedItem is filled by position in the order title, body, order, estimated_minutes, task, so
// the two bare integers are the order and then the minutes. For example, Arrays is order 3 and 60
// minutes, and the step times total 1395 minutes. The orders run 1 to 19 with no repeats, which
// they must: each step's client_key comes from the seeding key and its order, and a repeated order
// would give two steps the same key. seed_topic finds an existing topic by this name, so renaming
// it gives users who already have the old name a second topic. Later exercises point back to
// earlier steps by title, for example "the Graphs step", so keep those references in step with any
// title change.
const SeedTopic DSA_SEED{
    QStringLiteral("Data Structures & Algorithms"),
    QStringLiteral("Core topics of data structures and algorithms, covering the fundamentals of "
                   "algorithm analysis, data structures and algorithm design patterns."),
    QStringLiteral("#1A73E8"),
    {
        {
            QStringLiteral("Complexity Analysis"),
            QStringLiteral(
                R"TXT(Complexity analysis predicts how an algorithm's running time and memory grow with the size of its input, so you can compare solutions before writing them. Big-O notation keeps only the dominant term and ignores constant factors.

Topics:
- Big-O, Big-Omega and Big-Theta notation
- Common growth rates: O(1), O(log n), O(n), O(n log n), O(n^2), O(2^n)
- Best, worst and average case
- Space complexity and auxiliary memory
- Amortized analysis (appending to a dynamic array)

Resources:
- Algorithms, 4th Edition (Robert Sedgewick, Kevin Wayne), section 1.4 "Analysis of Algorithms", with notes at algs4.cs.princeton.edu
- MIT OpenCourseWare 6.006 Introduction to Algorithms, the first lectures on asymptotic analysis)TXT"),
            1,
            60,
            QStringLiteral(R"TXT(Analyse a slow solution, then replace it with a fast one.
1. Write count_pairs_naive(nums: list[int], target: int) -> int that counts the index pairs i < j with nums[i] + nums[j] == target using two nested loops. State its time and space complexity.
   count_pairs_naive([1, 5, 7, -1, 5], 6) -> 3   (1+5, 1+5, 7+(-1))
2. Write count_pairs_fast(nums: list[int], target: int) -> int giving the same answers in O(n) expected time and O(n) extra space (hint: count the values seen so far in a hash map).
   count_pairs_fast([3, 3, 3], 6) -> 3
   count_pairs_fast([], 6) -> 0
3. Give the Big-O running time of each snippet and justify it in one line:
   a) for i in range(n): for j in range(i, n): work()
   b) i = n; while i > 1: i //= 2
   c) for i in range(n): j = 1; while j < n: j *= 2
4. Time both functions on 1,000, 10,000 and 100,000 random values and check that the measured growth matches your analysis.
Bonus: appending to a dynamic array that doubles its capacity when full costs O(1) amortized. Explain why in three or four sentences.)TXT"),
        },
        {
            QStringLiteral("Recursion & Backtracking"),
            QStringLiteral(
                R"TXT(A recursive function solves a problem by calling itself on smaller inputs until it reaches a base case. Backtracking uses recursion to build candidate solutions one choice at a time and abandons a partial candidate as soon as it cannot lead to a valid answer.

Topics:
- Base cases and recursive cases
- The call stack and recursion depth
- Recurrence relations for running time
- Memoization of repeated subproblems
- Backtracking: choose, explore, un-choose
- Pruning the search tree

Resources:
- The Algorithm Design Manual (Steven Skiena), the chapter on combinatorial search and backtracking
- Structure and Interpretation of Computer Programs (Harold Abelson, Gerald Jay Sussman), section 1.2 "Procedures and the Processes They Generate")TXT"),
            2,
            90,
            QStringLiteral(R"TXT(Practise plain recursion first, then backtracking.
1. power(base: float, exp: int) -> float computing base^exp with O(log exp) multiplications (square the result of the half-size problem). Handle exp == 0 and negative exponents.
   power(2, 10) -> 1024; power(2, -2) -> 0.25; power(5, 0) -> 1
2. subsets(nums: list[int]) -> list[list[int]] returning all 2^n subsets of a list of distinct integers, in any order.
   subsets([1, 2, 3]) -> [[], [1], [2], [3], [1, 2], [1, 3], [2, 3], [1, 2, 3]]
3. permutations(s: str) -> list[str] returning every ordering of a string whose characters are distinct.
   permutations("abc") -> ["abc", "acb", "bac", "bca", "cab", "cba"]
4. n_queens(n: int) -> int counting the ways to place n queens on an n x n board so that no two attack each other. Place one queen per row and prune with sets of used columns and both diagonals.
   n_queens(1) -> 1; n_queens(3) -> 0; n_queens(4) -> 2; n_queens(8) -> 92
Question: what is the maximum recursion depth of each function, and what happens in your language when the limit is exceeded?)TXT"),
        },
        {
            QStringLiteral("Arrays"),
            QStringLiteral(
                R"TXT(An array stores its elements in one contiguous block of memory, so any element is reached by its index in constant time. Inserting or deleting in the middle shifts every later element, and a dynamic array grows by copying into a larger block.

Topics:
- Indexing and memory layout
- Static and dynamic arrays, resizing
- The two-pointer technique
- Sliding windows
- Prefix sums
- In-place operations

Resources:
- Algorithms, 4th Edition (Robert Sedgewick, Kevin Wayne), section 1.3 "Bags, Queues, and Stacks" (resizing arrays)
- Grokking Algorithms (Aditya Bhargava), chapter 2 "Selection Sort" (arrays compared with linked lists))TXT"),
            3,
            60,
            QStringLiteral(R"TXT(Array techniques: every part must run in O(n) time.
1. rotate(nums: list[int], k: int) -> None rotating the array right by k steps in place with O(1) extra space (hint: three reversals). k may be larger than len(nums).
   nums = [1, 2, 3, 4, 5, 6, 7], k = 3 -> nums becomes [5, 6, 7, 1, 2, 3, 4]
   nums = [1, 2], k = 5 -> nums becomes [2, 1]
2. max_window_sum(nums: list[int], k: int) -> int returning the largest sum of k consecutive elements, using a sliding window.
   max_window_sum([2, 1, 5, 1, 3, 2], 3) -> 9
3. product_except_self(nums: list[int]) -> list[int] where out[i] is the product of every element except nums[i], without using division (prefix and suffix products).
   product_except_self([1, 2, 3, 4]) -> [24, 12, 8, 6]
4. remove_duplicates(nums: list[int]) -> int removing the duplicates of a sorted list in place with two pointers and returning the new length.
   [0, 0, 1, 1, 1, 2, 2, 3, 3, 4] -> 5, and the first five elements become [0, 1, 2, 3, 4]
Bonus: a DynamicArray class with append(x), get(i) and pop() that doubles its capacity when full and halves it when only a quarter is used. Why shrink at a quarter and not at a half?)TXT"),
        },
        {
            QStringLiteral("Linked Lists"),
            QStringLiteral(
                R"TXT(A linked list keeps each element in a node that points to the next one, so inserting or removing at a known node takes constant time while reaching the i-th element takes linear time. Many list problems are solved with a few pointers moving at different speeds.

Topics:
- Singly and doubly linked lists
- Insertion and deletion at the head, the tail and the middle
- Sentinel (dummy) nodes
- Fast and slow pointers
- In-place reversal

Resources:
- Algorithms, 4th Edition (Robert Sedgewick, Kevin Wayne), section 1.3 "Bags, Queues, and Stacks" (linked lists)
- Introduction to Algorithms (Cormen, Leiserson, Rivest, Stein), chapter "Elementary Data Structures")TXT"),
            4,
            90,
            QStringLiteral(R"TXT(Build a singly linked list, then solve the classic problems on it.
1. class Node with value: int and next: Node | None, and class LinkedList with push_front(value), push_back(value), pop_front() -> int, find(value) -> Node | None, remove(value) -> bool and to_list() -> list[int]. push_front, push_back and pop_front must be O(1) (keep a tail pointer).
   push_back(1), push_back(2), push_back(3), push_front(0), remove(2) -> to_list() == [0, 1, 3]
2. reverse(head: Node | None) -> Node | None reversing a list in place, iteratively, with O(1) extra space.
   1 -> 2 -> 3 becomes 3 -> 2 -> 1; an empty list stays empty
3. middle(head: Node) -> Node using fast and slow pointers; for an even length return the second of the two middle nodes.
   1 -> 2 -> 3 -> 4 -> 5 gives 3; 1 -> 2 -> 3 -> 4 gives 3
4. has_cycle(head: Node | None) -> bool in O(n) time and O(1) space (Floyd's tortoise and hare).
5. merge_sorted(a: Node | None, b: Node | None) -> Node | None merging two sorted lists by relinking their nodes, without allocating new ones.
   1 -> 3 -> 5 and 2 -> 4 give 1 -> 2 -> 3 -> 4 -> 5
Question: when is a linked list a better choice than a dynamic array, and when is it worse? Think about memory caches as well as Big-O.)TXT"),
        },
        {
            QStringLiteral("Stacks"),
            QStringLiteral(
                R"TXT(A stack is a last-in, first-out collection: push adds an element on top and pop removes the top one, both in constant time. Stacks track nested structure such as brackets, function calls and undo history.

Topics:
- Push, pop and peek
- Array-backed and list-backed stacks
- Balanced brackets
- Evaluating postfix expressions
- Monotonic stacks

Resources:
- Algorithms, 4th Edition (Robert Sedgewick, Kevin Wayne), section 1.3 "Bags, Queues, and Stacks" (including Dijkstra's two-stack expression evaluation)
- VisuAlgo (visualgo.net), the linked list, stack and queue visualisations)TXT"),
            5,
            45,
            QStringLiteral(R"TXT(Implement a stack and put it to work.
1. class Stack with push(x), pop() -> int, peek() -> int, is_empty() -> bool and size() -> int, backed by a dynamic array; pop and peek on an empty stack raise an error.
2. is_balanced(s: str) -> bool checking the brackets (), [] and {}, ignoring every other character.
   is_balanced("{[()()]}") -> True; is_balanced("([)]") -> False; is_balanced("((") -> False; is_balanced("") -> True
3. eval_rpn(tokens: list[str]) -> int evaluating postfix notation with + - * / on integers (division truncates toward zero).
   eval_rpn(["2", "1", "+", "3", "*"]) -> 9
   eval_rpn(["4", "13", "5", "/", "+"]) -> 6
4. next_greater(nums: list[int]) -> list[int] giving, for each element, the first larger element to its right, or -1 when there is none, in O(n) time with a monotonic stack.
   next_greater([2, 1, 2, 4, 3]) -> [4, 2, 4, -1, -1]
Bonus: a MinStack whose get_min() runs in O(1) as well.)TXT"),
        },
        {
            QStringLiteral("Queues"),
            QStringLiteral(
                R"TXT(A queue is a first-in, first-out collection: elements join at the back and leave from the front. Queues buffer work in arrival order and drive breadth-first search; a deque allows adding and removing at both ends.

Topics:
- Enqueue, dequeue and peek
- Circular buffers (ring buffers)
- A queue built from two stacks
- Double-ended queues (deques)
- The sliding-window maximum with a deque

Resources:
- Algorithms, 4th Edition (Robert Sedgewick, Kevin Wayne), section 1.3 "Bags, Queues, and Stacks"
- Python documentation: collections.deque)TXT"),
            6,
            45,
            QStringLiteral(R"TXT(Implement a queue two ways, then use a deque.
1. class CircularQueue(capacity: int) on a fixed-size array with a head index and a count: enqueue(x) -> bool (False when full), dequeue() -> int, front() -> int, is_empty() -> bool and is_full() -> bool, all O(1).
   capacity 3: enqueue 1, 2, 3 -> True each; enqueue(4) -> False; dequeue() -> 1; enqueue(4) -> True; the next dequeues give 2, 3, 4
2. class QueueWithStacks built from two stacks only, with push(x), pop() -> int and peek() -> int in O(1) amortized time. Explain the amortized bound in two sentences.
3. window_max(nums: list[int], k: int) -> list[int] returning the maximum of every window of k consecutive elements in O(n), keeping a deque of indices.
   window_max([1, 3, -1, -3, 5, 3, 6, 7], 3) -> [3, 3, 5, 5, 6, 7]
4. hot_potato(names: list[str], k: int) -> str with your queue: people stand in a circle and count from the first name; every k-th person counted leaves and counting goes on with the next. Return the last one left.
   hot_potato(["A", "B", "C", "D", "E"], 2) -> "C"   (B, D, A and E leave in that order))TXT"),
        },
        {
            QStringLiteral("Hash Tables"),
            QStringLiteral(
                R"TXT(A hash table maps keys to values by hashing each key to a bucket index, which gives expected constant-time insert, lookup and delete. Its speed depends on a hash function that spreads keys evenly and on keeping the load factor low by resizing.

Topics:
- Hash functions and even distribution
- Collision resolution by separate chaining
- Collision resolution by open addressing (linear probing)
- Load factor and rehashing
- Hash sets and frequency counting

Resources:
- Introduction to Algorithms (Cormen, Leiserson, Rivest, Stein), chapter "Hash Tables"
- Algorithms, 4th Edition (Robert Sedgewick, Kevin Wayne), section 3.4 "Hash Tables")TXT"),
            7,
            90,
            QStringLiteral(R"TXT(Build a hash map, then solve problems with hashing.
1. class HashMap with put(key: str, value: int), get(key: str) -> int | None, remove(key: str) -> bool and size() -> int, using separate chaining and 8 initial buckets. When size / buckets exceeds 0.75, double the bucket count and rehash every entry. Do not use your language's built-in map inside it.
   put("a", 1); put("b", 2); put("a", 3) -> get("a") == 3, size() == 2; remove("b") -> True; get("b") -> None
2. two_sum(nums: list[int], target: int) -> tuple[int, int] returning the indices of the two numbers that add up to target, in O(n).
   two_sum([2, 7, 11, 15], 9) -> (0, 1)
3. group_anagrams(words: list[str]) -> list[list[str]] grouping words that are anagrams of each other (groups in any order).
   ["eat", "tea", "tan", "ate", "nat", "bat"] -> [["eat", "tea", "ate"], ["tan", "nat"], ["bat"]]
4. longest_consecutive(nums: list[int]) -> int returning the length of the longest run of consecutive integers, in O(n) expected time with a set.
   longest_consecutive([100, 4, 200, 1, 3, 2]) -> 4   (1, 2, 3, 4)
Question: what happens to your map's performance when every key hashes to the same bucket, and how do real implementations defend against it?)TXT"),
        },
        {
            QStringLiteral("Binary Trees"),
            QStringLiteral(
                R"TXT(A binary tree is a hierarchy of nodes in which each node has at most two children, a left and a right one. Most tree algorithms are short recursive functions that combine the answers of the two subtrees.

Topics:
- Root, leaf, height, depth; full and complete trees
- Depth-first traversals: preorder, inorder, postorder
- Level-order (breadth-first) traversal
- Recursive and iterative traversals
- Tree height and balance

Resources:
- Open Data Structures (Pat Morin), chapter "Binary Trees", free at opendatastructures.org
- Introduction to Algorithms (Cormen, Leiserson, Rivest, Stein), chapter "Elementary Data Structures" (representing rooted trees))TXT"),
            8,
            60,
            QStringLiteral(
                R"TXT(Work with binary trees of integers: class TreeNode with value: int, left: TreeNode | None and right: TreeNode | None.
The sample tree, in level order with None for a missing child: [1, 2, 3, 4, 5, None, 6]
1. build_tree(values: list[int | None]) -> TreeNode | None building a tree from such a level-order list, so that your tests are easy to write.
2. preorder, inorder and postorder(root) -> list[int], recursively, and inorder_iterative(root) -> list[int] with an explicit stack.
   sample: preorder [1, 2, 4, 5, 3, 6]; inorder [4, 2, 5, 1, 3, 6]; postorder [4, 5, 2, 6, 3, 1]
3. level_order(root) -> list[list[int]] using a queue, one list per level.
   sample: [[1], [2, 3], [4, 5, 6]]
4. height(root) -> int (an empty tree has height 0, a single node 1) and is_balanced(root) -> bool (at every node the heights of the two subtrees differ by at most 1), both in O(n).
   sample: height 3, balanced; [1, 2, None, 3]: height 3, not balanced
5. lowest_common_ancestor(root, a: int, b: int) -> int for two values present in the tree.
   sample: lowest_common_ancestor(root, 4, 5) -> 2; lowest_common_ancestor(root, 4, 6) -> 1)TXT"),
        },
        {
            QStringLiteral("Binary Search Trees"),
            QStringLiteral(
                R"TXT(A binary search tree keeps every key of a node's left subtree smaller than the node's key and every key of its right subtree larger, so search, insert and delete follow a single path from the root. Their cost is the tree's height: O(log n) when it is balanced, O(n) in the worst case.

Topics:
- The search-tree property
- Search, insert, minimum and maximum
- Deletion of a leaf, of a node with one child and of a node with two children
- Inorder traversal gives sorted order
- Successor, predecessor and range queries
- Degenerate trees from sorted input

Resources:
- Algorithms, 4th Edition (Robert Sedgewick, Kevin Wayne), section 3.2 "Binary Search Trees"
- Introduction to Algorithms (Cormen, Leiserson, Rivest, Stein), chapter "Binary Search Trees")TXT"),
            9,
            60,
            QStringLiteral(R"TXT(Implement a binary search tree of distinct integer keys.
1. class BST with insert(key) (a duplicate is ignored), contains(key) -> bool, min() -> int, max() -> int and inorder() -> list[int].
   insert 50, 30, 70, 20, 40, 60, 80 -> inorder() == [20, 30, 40, 50, 60, 70, 80]
2. delete(key) handling a leaf, a node with one child and a node with two children (replace its key by its inorder successor's, then delete the successor).
   on the tree above: delete(20), delete(30), delete(50) -> inorder() == [40, 60, 70, 80] and the root's key is 60
3. is_valid_bst(root) -> bool checking the property with lower and upper bounds passed down the tree, not only each parent against its children.
   root 10 with left 5 and right 15, where 15 has the left child 6 -> False (6 is in the right subtree of 10)
4. kth_smallest(k: int) -> int in O(h + k) time, and range_keys(lo: int, hi: int) -> list[int] returning the keys in [lo, hi] in order, skipping every subtree that cannot hold such a key.
   on the tree of part 1: kth_smallest(3) -> 40; range_keys(35, 65) -> [40, 50, 60]
Question: insert 1, 2, 3, ..., 1000 in that order. What is the height of the tree, and what does that do to the cost of a search?)TXT"),
        },
        {
            QStringLiteral("Balanced Trees (AVL + Trie)"),
            QStringLiteral(
                R"TXT(Self-balancing search trees such as AVL trees restore a small height after every insertion by rotating nodes, which guarantees O(log n) operations. A trie is a different kind of tree: it stores strings one character per level, so a lookup or a prefix search costs time proportional to the length of the key.

Topics:
- The AVL balance factor and the height invariant
- Left, right, left-right and right-left rotations
- Rebalancing after an insertion
- Trie nodes, insertion and search
- Prefix queries and autocomplete

Resources:
- Algorithms, 4th Edition (Robert Sedgewick, Kevin Wayne), section 3.3 "Balanced Search Trees" and section 5.2 "Tries"
- VisuAlgo (visualgo.net), the binary search tree and AVL tree visualisation)TXT"),
            10,
            90,
            QStringLiteral(R"TXT(Part A is an AVL tree, part B a trie.
1. class AVLTree that stores its height in every node, with insert(key) and contains(key). After each insertion walk back up, update the heights and apply the single or double rotation that restores |height(left) - height(right)| <= 1.
   insert 1, 2, 3, 4, 5, 6, 7 in that order -> root 4, height 3, inorder [1, 2, 3, 4, 5, 6, 7]
   insert 30, 10, 20 -> one left-right double rotation, root 20
2. check_avl(root) -> bool verifying both the search-tree property and the balance of every node; call it after each of 10,000 random insertions.
3. class Trie with insert(word: str), search(word: str) -> bool and starts_with(prefix: str) -> bool, each O(length of the argument).
   after inserting "car", "card", "care" and "dog": search("car") -> True; search("ca") -> False; search("cards") -> False; starts_with("ca") -> True; starts_with("do") -> True; starts_with("x") -> False
4. autocomplete(prefix: str, limit: int) -> list[str] returning at most limit stored words that begin with prefix, in alphabetical order.
   autocomplete("car", 2) -> ["car", "card"]; autocomplete("z", 5) -> []
Question: a sorted array also supports binary search in O(log n). When is an AVL tree worth its extra complexity?)TXT"),
        },
        {
            QStringLiteral("Heaps / Priority Queues"),
            QStringLiteral(
                R"TXT(A binary heap is a complete binary tree stored in an array in which every parent is no larger than its children (a min-heap), so the minimum always sits at index 0. It is the usual implementation of a priority queue: insert and remove-min cost O(log n).

Topics:
- The array layout: parent (i - 1) // 2, children 2i + 1 and 2i + 2
- Sift up and sift down
- Building a heap in O(n)
- Heapsort
- Top-k and k-way merge problems

Resources:
- Algorithms, 4th Edition (Robert Sedgewick, Kevin Wayne), section 2.4 "Priority Queues"
- Python documentation: heapq, the heap queue algorithm)TXT"),
            11,
            60,
            QStringLiteral(R"TXT(Build a min-heap and use it.
1. class MinHeap backed by an array, with push(x), pop() -> int (removes and returns the smallest), peek() -> int and size() -> int; push and pop in O(log n).
   push 5, 3, 8, 1, 9, 2, then pop six times -> 1, 2, 3, 5, 8, 9
2. heapify(values: list[int]) -> MinHeap building the heap bottom-up in O(n) by sifting down from the last parent to the root. Explain in two sentences why this is O(n) and not O(n log n).
3. k_largest(nums: list[int], k: int) -> list[int] returning the k largest values in descending order in O(n log k) time, keeping a min-heap of size k.
   k_largest([3, 2, 1, 5, 6, 4], 2) -> [6, 5]
4. merge_k_sorted(lists: list[list[int]]) -> list[int] merging k sorted lists with a heap in O(N log k), N being their total length.
   merge_k_sorted([[1, 4, 5], [1, 3, 4], [2, 6]]) -> [1, 1, 2, 3, 4, 4, 5, 6]
Bonus: running_median(stream: list[int]) -> list[float] giving the median after each value, with one max-heap for the lower half and one min-heap for the upper half.
   running_median([2, 1, 5, 7, 2, 0, 5]) -> [2, 1.5, 2, 3.5, 2, 2, 2])TXT"),
        },
        {
            QStringLiteral("Graphs"),
            QStringLiteral(
                R"TXT(A graph is a set of vertices connected by edges, which may be directed or undirected and may carry weights. Road maps, networks, dependencies and state machines are all graphs, and the way a graph is stored decides what its algorithms cost.

Topics:
- Vertices, edges, degree, paths and cycles
- Directed, undirected and weighted graphs
- Adjacency lists and adjacency matrices
- Sparse and dense graphs: space and time trade-offs
- Connected components and directed acyclic graphs

Resources:
- Algorithms, 4th Edition (Robert Sedgewick, Kevin Wayne), section 4.1 "Undirected Graphs"
- Introduction to Algorithms (Cormen, Leiserson, Rivest, Stein), chapter "Elementary Graph Algorithms" (representations of graphs))TXT"),
            12,
            60,
            QStringLiteral(R"TXT(Build the Graph class that the later graph steps extend; keep it.
1. class Graph(n: int, directed: bool = False) over the vertices 0 to n-1, stored as adjacency lists of (neighbour, weight) pairs, with:
   add_edge(u: int, v: int, weight: float = 1) -> None (an undirected graph stores both directions; reject vertices outside 0..n-1)
   neighbors(u: int) -> list[tuple[int, float]] (in the order the edges were added)
   has_edge(u: int, v: int) -> bool
   degree(u: int) -> int (the out-degree when directed)
   edges() -> list[tuple[int, int, float]] (each undirected edge once, with u < v)
2. from_edge_list(n: int, edges: list[tuple], directed: bool = False) -> Graph, accepting (u, v) and (u, v, weight) tuples, and to_matrix() -> list[list[float]] with 0 where there is no edge.
   n = 4, undirected, edges (0, 1), (0, 2), (1, 2), (2, 3): degree(2) -> 3; has_edge(3, 2) -> True; has_edge(0, 3) -> False; len(edges()) -> 4
3. State the space used by each representation, and the time of has_edge and of visiting all neighbours of a vertex in each, for V vertices and E edges.
4. Load a small road map of your own (at least 8 towns, edges weighted by distance) into a Graph; the shortest path and spanning tree steps run on it.
Question: for a graph with 1,000,000 vertices and 3,000,000 edges, which representation would you use, and roughly how much memory would the other one need?)TXT"),
        },
        {
            QStringLiteral("Sorting Algorithms"),
            QStringLiteral(
                R"TXT(Sorting puts elements in order and underlies searching, de-duplication and many greedy algorithms. Simple quadratic sorts are fine for small inputs; merge sort, quicksort and heapsort run in O(n log n), the best any comparison sort can do.

Topics:
- Insertion sort and selection sort
- Merge sort: divide and conquer, stable
- Quicksort and the choice of pivot
- Heapsort
- Stability and sorting in place
- Counting sort and radix sort
- The lower bound of n log n comparisons

Resources:
- Algorithms, 4th Edition (Robert Sedgewick, Kevin Wayne), chapter 2 "Sorting"
- Introduction to Algorithms (Cormen, Leiserson, Rivest, Stein), chapters "Quicksort" and "Sorting in Linear Time")TXT"),
            13,
            120,
            QStringLiteral(
                R"TXT(Implement and compare sorting algorithms. Each sorts integers in ascending order; test each one on empty, one-element, sorted, reversed and duplicate-heavy input.
1. insertion_sort(a: list[int]) -> None: in place and stable, O(n^2) in the worst case and O(n) on sorted input.
2. merge_sort(a: list[int]) -> list[int]: stable, O(n log n) time and O(n) extra space.
3. quicksort(a: list[int]) -> None: in place, with a random pivot and three-way partitioning so that input with many equal keys stays O(n log n).
   [3, 6, 8, 10, 1, 2, 1] -> [1, 1, 2, 3, 6, 8, 10]
4. counting_sort(a: list[int], max_value: int) -> list[int] for values in 0..max_value: stable, O(n + max_value).
   counting_sort([4, 2, 2, 8, 3, 3, 1], 8) -> [1, 2, 2, 3, 3, 4, 8]
5. count_inversions(a: list[int]) -> int counting the pairs i < j with a[i] > a[j] in O(n log n) by extending merge sort.
   count_inversions([2, 4, 1, 3, 5]) -> 3   ((2, 1), (4, 1), (4, 3))
   count_inversions([5, 4, 3, 2, 1]) -> 10
6. Time your functions on 10,000 and 100,000 random integers and on 100,000 already sorted ones (leave out insertion sort where it is too slow) and explain what you see.
Question: why do library sorts often switch to insertion sort for small subarrays?)TXT"),
        },
        {
            QStringLiteral("Searching Algorithms"),
            QStringLiteral(
                R"TXT(Searching finds an element, or the position where it belongs, in a collection. A linear scan works on anything in O(n); binary search halves a sorted range at every step and finishes in O(log n), and the same idea finds boundaries and answers "what is the smallest value that works" questions.

Topics:
- Linear search
- Binary search on a sorted array
- Lower and upper bounds (first and last occurrence)
- Searching a rotated sorted array
- Binary search on the answer

Resources:
- Grokking Algorithms (Aditya Bhargava), chapter 1 "Introduction to Algorithms" (binary search)
- Algorithms, 4th Edition (Robert Sedgewick, Kevin Wayne), section 3.1 "Symbol Tables" (binary search in an ordered array))TXT"),
            14,
            45,
            QStringLiteral(
                R"TXT(Binary search, carefully: off-by-one errors are the enemy here, so test the boundaries.
1. binary_search(a: list[int], target: int) -> int returning an index of target in the sorted list a, or -1; iterative, O(log n).
   binary_search([1, 3, 5, 7, 9, 11], 7) -> 3; binary_search([1, 3, 5, 7, 9, 11], 4) -> -1; binary_search([], 1) -> -1
2. lower_bound(a, target) -> int (the first index with a[i] >= target) and upper_bound(a, target) -> int (the first index with a[i] > target); use them to write count_occurrences(a, target) -> int in O(log n).
   a = [1, 2, 2, 2, 3, 5]: lower_bound(a, 2) -> 1; upper_bound(a, 2) -> 4; count_occurrences(a, 2) -> 3; lower_bound(a, 4) -> 5; lower_bound(a, 9) -> 6
3. search_rotated(a: list[int], target: int) -> int for a sorted list of distinct values that was rotated at an unknown point, in O(log n).
   search_rotated([4, 5, 6, 7, 0, 1, 2], 0) -> 4; search_rotated([4, 5, 6, 7, 0, 1, 2], 3) -> -1
4. int_sqrt(x: int) -> int returning the integer part of the square root of x >= 0 by binary search on the answer, without floating point.
   int_sqrt(0) -> 0; int_sqrt(8) -> 2; int_sqrt(16) -> 4
Question: with fixed-size integers, why is mid = lo + (hi - lo) / 2 safer than mid = (lo + hi) / 2?)TXT"),
        },
        {
            QStringLiteral("Graph Traversals (BFS + DFS)"),
            QStringLiteral(
                R"TXT(Breadth-first search explores a graph level by level from a source and finds shortest paths when every edge counts as one step. Depth-first search goes as deep as it can before backing up and reveals structure such as components, cycles and a topological order; both run in O(V + E) on adjacency lists.

Topics:
- BFS with a queue, and unweighted shortest paths
- DFS, recursive and with an explicit stack
- Visited sets and parent pointers for rebuilding paths
- Connected components
- Cycle detection in directed and undirected graphs
- Topological sorting of a directed acyclic graph

Resources:
- Algorithms, 4th Edition (Robert Sedgewick, Kevin Wayne), sections 4.1 "Undirected Graphs" and 4.2 "Directed Graphs"
- Algorithms (Sanjoy Dasgupta, Christos Papadimitriou, Umesh Vazirani), chapter 3 "Decompositions of graphs")TXT"),
            15,
            90,
            QStringLiteral(
                R"TXT(Extend the Graph class you wrote in the Graphs step with traversals; each runs in O(V + E).
1. bfs(g: Graph, source: int) -> list[int] returning the number of edges from source to every vertex (-1 when unreachable), and shortest_path(g, s: int, t: int) -> list[int] rebuilding one shortest path from parent pointers ([] when t is unreachable).
   undirected, n = 6, edges (0, 1), (0, 2), (1, 3), (2, 3), (3, 4): bfs(g, 0) -> [0, 1, 1, 2, 3, -1]; shortest_path(g, 0, 4) -> [0, 1, 3, 4]; shortest_path(g, 0, 5) -> []
2. dfs_order(g, source: int) -> list[int], once recursively and once with an explicit stack. Visit neighbours in the order neighbors() returns them, and make both versions produce the same order.
   on the graph of part 1: dfs_order(g, 0) -> [0, 1, 3, 2, 4]
3. connected_components(g) -> list[list[int]] for an undirected graph, each component sorted.
   on the graph of part 1 -> [[0, 1, 2, 3, 4], [5]]
4. has_cycle(g) -> bool for a directed graph, marking vertices with three colours (unvisited, on the current path, finished).
   directed, n = 3, edges (0, 1), (1, 2), (2, 0) -> True; without (2, 0) -> False
5. topological_sort(g) -> list[int] for a directed acyclic graph, by Kahn's algorithm or by DFS finishing order; raise an error when the graph has a cycle.
   directed, n = 4, edges (0, 1), (0, 2), (1, 3), (2, 3) -> [0, 1, 2, 3] or [0, 2, 1, 3]
Bonus: count the islands of a grid of "1" (land) and "0" (water) cells, where land cells that touch up, down, left or right belong together, by treating the grid as an implicit graph.
   ["11000", "11000", "00100", "00011"] -> 3)TXT"),
        },
        {
            QStringLiteral("Shortest Path Algorithms"),
            QStringLiteral(
                R"TXT(Shortest-path algorithms find the cheapest route through a weighted graph. Dijkstra's algorithm handles non-negative weights with a priority queue, Bellman-Ford also accepts negative weights and detects negative cycles, and Floyd-Warshall computes the distances between all pairs at once.

Topics:
- Edge relaxation
- Dijkstra's algorithm with a binary heap
- Bellman-Ford and negative-cycle detection
- Floyd-Warshall for all pairs
- Shortest paths in a directed acyclic graph in topological order
- Rebuilding the path

Resources:
- Algorithms (Sanjoy Dasgupta, Christos Papadimitriou, Umesh Vazirani), chapter 4 "Paths in graphs"
- Algorithms, 4th Edition (Robert Sedgewick, Kevin Wayne), section 4.4 "Shortest Paths")TXT"),
            16,
            90,
            QStringLiteral(R"TXT(Use the weighted Graph class from the Graphs step.
1. dijkstra(g: Graph, source: int) -> tuple[list[float], list[int]] returning the distances (infinity when unreachable) and the parent of each vertex (-1 for none), with a min-heap, in O((V + E) log V). Reject negative edge weights with an error.
   directed, n = 5, edges (0, 1, 4), (0, 2, 1), (2, 1, 2), (1, 3, 1), (2, 3, 5), (3, 4, 3): distances from 0 -> [0, 3, 1, 4, 7]
2. path_to(parents: list[int], target: int) -> list[int] rebuilding the path from the source.
   on the graph of part 1: path_to(parents, 4) -> [0, 2, 1, 3, 4]
3. bellman_ford(g, source: int) -> list[float] | None in O(V * E), returning None when a negative cycle can be reached from source.
   directed, n = 3, edges (0, 1, 1), (1, 2, -1), (2, 1, -1) -> None
   the same with (2, 1, 3) instead of (2, 1, -1) -> [0, 1, 0]
4. floyd_warshall(g) -> list[list[float]] for all pairs in O(V^3); check that its row 0 equals the distances dijkstra(g, 0) gave on the graph of part 1.
5. Run dijkstra on your road map from the Graphs step and print the route and the distance between two towns that are far apart.
Question: draw a graph of three vertices with one negative edge on which Dijkstra's algorithm returns a wrong distance, and explain why it goes wrong.)TXT"),
        },
        {
            QStringLiteral("Minimum Spanning Trees"),
            QStringLiteral(
                R"TXT(A minimum spanning tree connects all vertices of a connected, weighted, undirected graph with the smallest possible total edge weight. Kruskal's and Prim's algorithms both build it greedily, and both are correct because of the cut property.

Topics:
- Spanning trees and the cut property
- Kruskal's algorithm over sorted edges
- Union-find (disjoint sets) with path compression and union by rank
- Prim's algorithm with a priority queue
- Minimum spanning forests of disconnected graphs

Resources:
- Algorithms, 4th Edition (Robert Sedgewick, Kevin Wayne), section 4.3 "Minimum Spanning Trees" and section 1.5 "Case Study: Union-Find"
- Introduction to Algorithms (Cormen, Leiserson, Rivest, Stein), chapter "Minimum Spanning Trees")TXT"),
            17,
            60,
            QStringLiteral(R"TXT(Use the undirected weighted Graph class from the Graphs step.
1. class UnionFind(n: int) with find(x: int) -> int (with path compression) and union(a: int, b: int) -> bool (union by rank; False when a and b were already joined).
   n = 5: union(0, 1) -> True; union(1, 2) -> True; union(0, 2) -> False; find(0) == find(2); find(3) != find(4)
2. kruskal(g: Graph) -> tuple[float, list[tuple[int, int, float]]] returning the total weight and the chosen edges, in O(E log E).
   n = 5, edges (0, 1, 2), (0, 3, 6), (1, 2, 3), (1, 3, 8), (1, 4, 5), (2, 4, 7), (3, 4, 9) -> total 16, edges (0, 1, 2), (1, 2, 3), (1, 4, 5), (0, 3, 6)
3. prim(g: Graph, start: int = 0) -> float with a min-heap in O(E log V); it must give the same total as kruskal on the graph of part 2.
4. Let kruskal return a minimum spanning forest when the graph is not connected, and report how many trees the forest has.
   the graph of part 2 plus the vertices 5 and 6 joined by an edge of weight 1 -> total 17, 2 trees
Question: why is the minimum spanning tree unique when all edge weights are distinct?)TXT"),
        },
        {
            QStringLiteral("Dynamic Programming"),
            QStringLiteral(
                R"TXT(Dynamic programming solves problems whose best answer is built from the best answers to overlapping subproblems, computing each subproblem only once. Define the state and the recurrence first, then compute top-down with memoization or bottom-up with a table.

Topics:
- Overlapping subproblems and optimal substructure
- Top-down memoization and bottom-up tabulation
- Choosing the state and writing the recurrence
- One-dimensional problems: climbing stairs, coin change
- Two-dimensional problems: longest common subsequence, edit distance
- The 0/1 knapsack problem
- Saving memory by keeping only the previous row

Resources:
- Algorithms (Sanjoy Dasgupta, Christos Papadimitriou, Umesh Vazirani), chapter 6 "Dynamic programming"
- MIT OpenCourseWare 6.006 Introduction to Algorithms, the dynamic programming lectures)TXT"),
            18,
            120,
            QStringLiteral(
                R"TXT(For every problem, write the state and the recurrence in a comment before the code, then implement it bottom-up.
1. climb_stairs(n: int) -> int: the number of ways to climb n steps taking 1 or 2 steps at a time, in O(n) time and O(1) space.
   climb_stairs(1) -> 1; climb_stairs(2) -> 2; climb_stairs(5) -> 8
2. coin_change(coins: list[int], amount: int) -> int: the fewest coins that add up to amount, or -1 when it cannot be done, in O(len(coins) * amount).
   coin_change([1, 2, 5], 11) -> 3; coin_change([2], 3) -> -1; coin_change([1], 0) -> 0
3. lcs(a: str, b: str) -> str: one longest common subsequence, rebuilt by walking back through the table, in O(len(a) * len(b)).
   lcs("ABCBDAB", "BDCABA") has length 4 (for example "BCBA"); lcs("abc", "def") -> ""
4. edit_distance(a: str, b: str) -> int where inserting, deleting or replacing one character costs 1; use O(min(len(a), len(b))) memory.
   edit_distance("kitten", "sitting") -> 3; edit_distance("", "abc") -> 3
5. knapsack(weights: list[int], values: list[int], capacity: int) -> int for the 0/1 knapsack, using a single array of capacity + 1 entries.
   knapsack([1, 3, 4, 5], [1, 4, 5, 7], 7) -> 9   (the items of weight 3 and 4)
Bonus: longest_increasing_subsequence(nums: list[int]) -> int, first in O(n^2), then in O(n log n) with binary search.
   longest_increasing_subsequence([10, 9, 2, 5, 3, 7, 101, 18]) -> 4)TXT"),
        },
        {
            QStringLiteral("Greedy Algorithms"),
            QStringLiteral(
                R"TXT(A greedy algorithm builds its solution by taking the choice that looks best at each step and never reconsidering it. It is fast and simple, but correct only when the problem has the greedy-choice property, which you have to prove, usually with an exchange argument.

Topics:
- The greedy-choice property and optimal substructure
- Exchange arguments as proofs of correctness
- Interval scheduling (activity selection)
- Huffman coding
- The fractional knapsack
- When greedy fails: coin change with arbitrary coins

Resources:
- Algorithms (Sanjoy Dasgupta, Christos Papadimitriou, Umesh Vazirani), chapter 5 "Greedy algorithms"
- Introduction to Algorithms (Cormen, Leiserson, Rivest, Stein), chapter "Greedy Algorithms")TXT"),
            19,
            60,
            QStringLiteral(
                R"TXT(For every part, state the greedy rule and, in one or two sentences, why it gives an optimal answer.
1. max_activities(intervals: list[tuple[int, int]]) -> int: the largest number of pairwise non-overlapping half-open intervals [start, end), in O(n log n) by sorting on the end time.
   [(1, 4), (3, 5), (0, 6), (5, 7), (3, 9), (5, 9), (6, 10), (8, 11), (8, 12), (2, 14), (12, 16)] -> 4
2. min_rooms(intervals: list[tuple[int, int]]) -> int: the fewest meeting rooms so that no two overlapping meetings share a room, in O(n log n).
   min_rooms([(0, 30), (5, 10), (15, 20)]) -> 2; min_rooms([(1, 2), (2, 3)]) -> 1
3. fractional_knapsack(items: list[tuple[float, float]], capacity: float) -> float over (value, weight) pairs, where any fraction of an item may be taken.
   fractional_knapsack([(60, 10), (100, 20), (120, 30)], 50) -> 240.0
4. huffman_code_lengths(freq: dict[str, int]) -> dict[str, int] building the Huffman tree with a min-heap and returning the length of each symbol's code; also compute the total length of the encoded text in bits.
   {"a": 5, "b": 9, "c": 12, "d": 13, "e": 16, "f": 45} -> f 1, c 3, d 3, e 3, a 4, b 4; 224 bits in all
5. Show that taking the largest coin first does not always give the fewest coins: for the coins [1, 3, 4] and the amount 6, compare the greedy answer with the best one, and say which earlier step solves the problem correctly.)TXT"),
        },
    },
};

} // namespace tarnwick
