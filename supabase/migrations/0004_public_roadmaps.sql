-- Sharing roadmaps. An owner publishes or withdraws their own topic; everyone signed in may
-- read a public roadmap (the topic and what its steps say) and copy it, but never anything
-- the owner did with it: ticks, review state, progress and tasks stay the owner's alone.

-- Where a copied topic came from (the original's name when it was copied); null otherwise.
alter table public.topics add column if not exists copied_from text;

-- The owner-only topic policies keep everyone else from publishing a topic that is not theirs.
grant insert (is_public, copied_from) on public.topics to authenticated;
grant update (is_public, copied_from) on public.topics to authenticated;

-- Steps were readable whole under a public topic, done flag and review columns included.
-- They are the owner's again; public roadmaps are read through the views below.
drop policy if exists roadmap_items_select on public.roadmap_items;
create policy roadmap_items_select on public.roadmap_items
    for select to authenticated using (exists (
        select 1 from public.topics t
        where t.id = roadmap_items.topic_id and t.user_id = (select auth.uid())));

-- The views run with their owner's rights (the tables' owner, whom row-level security does not
-- hold), so they carry exactly the columns a roadmap is made of and filter on is_public
-- themselves. security_barrier keeps a caller's filters from being evaluated on rows the
-- view's own condition has not let through. Each reads one table, so a write through it is
-- judged by the view's privileges (select only: refused with 42501 like any other).
create or replace view public.public_roadmaps with (security_barrier = true) as
    select t.id, t.user_id, t.name, t.description, t.color, t.category,
           (select count(*) from public.roadmap_items i where i.topic_id = t.id)::integer
               as step_count,
           (select coalesce(sum(i.estimated_minutes), 0) from public.roadmap_items i
            where i.topic_id = t.id)::integer as total_minutes
    from public.topics t
    where t.is_public;

create or replace view public.public_roadmap_steps with (security_barrier = true) as
    select i.id, i.topic_id, i.title, i.body, i.item_order, i.estimated_minutes
    from public.roadmap_items i
    where exists (select 1 from public.topics t where t.id = i.topic_id and t.is_public);

-- Read-only, and for signed-in users alone (a hosted project grants new views to every API
-- role by default).
revoke all on public.public_roadmaps, public.public_roadmap_steps from anon, authenticated, public;
grant select on public.public_roadmaps, public.public_roadmap_steps to authenticated, service_role;
